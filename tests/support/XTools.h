#pragma once
// Helpers for tests on a real X server: polling, xdotool input, an independent look at the
// window's geometry (xwininfo) and at the screen (ImageMagick's import).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include "tests/support/WaitUntil.h"
#include <QWidget>

#include <functional>

namespace estampor::test {

// Runs a program to the end and returns its standard output ("" when it failed).
inline QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// xdotool with the given words; returns true when it ran.
inline bool XDo(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Device pixels on the X screen from logical coordinates of a widget.
inline QPoint ScreenPoint(const QWidget* widget, QPoint logical) {
    const qreal dpr = widget->devicePixelRatioF();
    const QPoint global = widget->mapToGlobal(logical);
    return QPoint(qRound(global.x() * dpr), qRound(global.y() * dpr));
}

struct XGeometry {
    bool ok = false;
    QRect client;        // absolute position and size of the client window, device pixels
    QPoint frameTopLeft; // where the window manager's frame begins
};

// The client window's geometry as the X server reports it.
inline XGeometry XWindowGeometry(WId id) {
    XGeometry g;
    const QString out = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    if (out.isEmpty()) {
        return g;
    }
    auto field = [&](const QString& name) {
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.startsWith(name)) {
                return t.mid(name.size()).trimmed().toInt();
            }
        }
        return -99999;
    };
    const int ax = field(QStringLiteral("Absolute upper-left X:"));
    const int ay = field(QStringLiteral("Absolute upper-left Y:"));
    const int rx = field(QStringLiteral("Relative upper-left X:"));
    const int ry = field(QStringLiteral("Relative upper-left Y:"));
    const int w = field(QStringLiteral("Width:"));
    const int h = field(QStringLiteral("Height:"));
    g.ok = w > 0 && h > 0;
    g.client = QRect(ax, ay, w, h);
    g.frameTopLeft = QPoint(ax - rx, ay - ry);
    return g;
}

// The whole screen as the X server holds it, read by a separate program.
inline QImage GrabScreen() {
    const QString dir = qEnvironmentVariable("ESTAMPOR_TEST_WORKDIR", QStringLiteral("/tmp"));
    const QString file = dir + QStringLiteral("/screen.png");
    QProcess process;
    process.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return QImage();
    }
    // Set ESTAMPOR_KEEP_SCREENSHOTS to a folder to look at what the tests saw.
    const QString keep = qEnvironmentVariable("ESTAMPOR_KEEP_SCREENSHOTS");
    if (!keep.isEmpty()) {
        static int count = 0;
        QFile::copy(file, QStringLiteral("%1/screen-%2.png").arg(keep).arg(++count));
    }
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The screen once `shows` holds for it (the window's drawing has reached the X server), or the
// last reading when it never does, so that the test's checks say what is missing.
inline QImage ScreenWhen(const std::function<bool(const QImage&)>& shows) {
    QImage screen;
    WaitUntil([&] {
        screen = GrabScreen();
        return !screen.isNull() && shows(screen);
    });
    return screen;
}

} // namespace estampor::test
