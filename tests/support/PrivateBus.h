#pragma once
// A session bus of the test's own (dbus-daemon), so that what runs on it never reaches the
// desktop's bus. The daemon is stopped by its pid when this goes.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace estampor::test {

class PrivateBus {
  public:
    // Activation::None: a bus without service files, on which nothing is ever started by a
    // call. Activation::Session: the system's session configuration, which starts the
    // installed services a call names, as a desktop session's bus does.
    enum class Activation { None, Session };

    explicit PrivateBus(Activation activation = Activation::None) {
        if (!folder_.isValid()) {
            return;
        }
        QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
        if (activation == Activation::Session) {
            arguments << QStringLiteral("--session") << QStringLiteral("--nosyslog")
                      << QStringLiteral("--address=unix:path=") + folder_.filePath(QStringLiteral("bus"));
        } else {
            const QString config = folder_.filePath(QStringLiteral("bus.conf"));
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly)) {
                return;
            }
            file.write(
                QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                    "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                    "</busconfig>\n")
                    .arg(folder_.path())
                    .toUtf8());
            file.close();
            arguments << QStringLiteral("--config-file=") + config;
        }
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments(arguments);
        daemon_.start();
        // No event loop needed: the bus may be started before the application object.
        if (daemon_.waitForStarted(30000)) {
            while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
            }
        }
        if (daemon_.canReadLine()) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }

    ~PrivateBus() {
        if (daemon_.state() == QProcess::NotRunning) {
            return;
        }
        daemon_.terminate(); // SIGTERM to the pid we started
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus's address; empty when the daemon did not start.
    const QString& Address() const { return address_; }

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

} // namespace estampor::test
