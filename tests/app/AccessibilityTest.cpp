// The program as a screen reader reads it: the test runs a session bus and the desktop's
// accessibility bus (at-spi2-core), turns the screen reader's switch on as a screen reader does,
// starts the estampor binary and reads its window through AT-SPI with a separate client
// (pyatspi), then stops every process it started by its id.

#include "tests/support/PrivateBus.h"
#include "tests/support/ProgramProcesses.h"
#include "tests/support/ShellTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace estampor::test {
namespace {

struct Accessible {
    QString role, name, description, key;
    bool focusable = false;
    bool showing = false;
    bool enabled = false;
};

class ScreenReader : public ProgramProcesses {
  protected:
    void SetUp() override {
        ProgramProcesses::SetUp();
        bus_ = std::make_unique<PrivateBus>(PrivateBus::Activation::Session);
        address_ = bus_->Address();
        ASSERT_FALSE(address_.isEmpty()) << "the session bus did not start";
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);

        // The accessibility bus, as the desktop session starts it.
        // Its settings from memory: no settings service is started on the session bus.
        QProcessEnvironment launcherEnvironment = environment_;
        launcherEnvironment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        launcher_.setProcessEnvironment(launcherEnvironment);
        launcher_.setProgram(QStringLiteral(ESTAMPOR_ATSPI_LAUNCHER));
        launcher_.setArguments({QStringLiteral("--launch-immediately")});
        launcher_.start();
        ASSERT_TRUE(launcher_.waitForStarted(30000));

        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("screen-reader")));
        ASSERT_TRUE(connection_->isConnected());
        // A screen reader starting up says so on the session bus; toolkits then open their side.
        ASSERT_TRUE(WaitUntil([&] {
            QDBusMessage set = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            set.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
                              QVariant::fromValue(QDBusVariant(true))});
            return connection_->call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
        })) << "the accessibility bus did not start";
    }

    void TearDown() override {
        ProgramProcesses::TearDown();
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader"));
        if (launcher_.state() != QProcess::NotRunning) {
            launcher_.terminate();
            if (!launcher_.waitForFinished(10000)) {
                launcher_.kill();
                launcher_.waitForFinished(10000);
            }
        }
        bus_.reset();
    }

    // Everything the screen reader's client finds in the program, once it finds `wanted`.
    std::vector<Accessible> ReadProgram(qint64 pid, const std::function<bool(const Accessible&)>& wanted) {
        std::vector<Accessible> nodes;
        const bool found = WaitUntil(
            [&] {
                nodes.clear();
                QProcessEnvironment client = environment_;
                client.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
                QProcess reader;
                reader.setProcessEnvironment(client);
                reader.start(
                    QStringLiteral(ESTAMPOR_SYSTEM_PYTHON),
                    {QStringLiteral(ESTAMPOR_ATSPI_TREE), QString::number(pid), QStringLiteral("20")});
                // The program answers the client from its own event loop, in its own process.
                if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
                    return false;
                }
                for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    if (o.isEmpty()) {
                        continue;
                    }
                    nodes.push_back(
                        {o[QStringLiteral("role")].toString(), o[QStringLiteral("name")].toString(),
                         o[QStringLiteral("description")].toString(), o[QStringLiteral("key")].toString(),
                         o[QStringLiteral("focusable")].toBool(), o[QStringLiteral("showing")].toBool(),
                         o[QStringLiteral("enabled")].toBool()});
                }
                return std::any_of(nodes.begin(), nodes.end(), wanted);
            },
            90000);
        EXPECT_TRUE(found) << "the client never found what it looked for; it read " << nodes.size()
                           << " objects";
        return nodes;
    }

    std::unique_ptr<PrivateBus> bus_;
    QProcess launcher_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
};

const Accessible* Named(const std::vector<Accessible>& nodes, const QString& name) {
    for (const Accessible& node : nodes) {
        if (node.name == name) {
            return &node;
        }
    }
    return nullptr;
}

TEST_F(ScreenReader, EveryButtonThePreviewAndTheTrayIconAreReadInFrench) {
    QProcess& program = Start({QStringLiteral("--show")});
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kProgramTitle, true).size() == 1; }, 60000));
    ASSERT_TRUE(WaitUntil([] { return TrayIconWindows().size() == 1; }, 60000));
    // Once the start-up show is over: until then the window takes no input and its buttons
    // offer no action.
    const std::vector<Accessible> nodes = ReadProgram(program.processId(), [](const Accessible& a) {
        return a.name == QStringLiteral("Configuration") && a.enabled;
    });

    const struct {
        const char* name;
        const char* role;
        const char* description; // the hint on one line, and the shortcut
        const char* key;         // what the screen reader announces as the shortcut, "" for none
    } buttons[] = {
        {"Imprimante", "push button", "Propriétés et choix de l'imprimante", ""},
        {"Négatif", "push button", "Image négative (Réversible) (Ctrl+I)", "Ctrl+I"},
        {"Noir et blanc", "push button", "Image noir et blanc (non réversible) (Ctrl+G)", "Ctrl+G"},
        {"Imprimer", "push button", "Imprime l'image (Ctrl+P)", "Ctrl+P"},
        {"Enregistrer", "push button", "Enregistre l'image en format JPG (Ctrl+S)", "Ctrl+S"},
        {"Raccourci sur le bureau", "push button", "Créer un raccourci sur le bureau", ""},
        {"Aide", "push button", "Aide sur l'estampor (Internet requis) (F1)", "F1"},
        {"Aperçu avant impression", "push button", "Aperçu avant impression (Ctrl+Shift+P)", "Ctrl+Shift+P"},
        {"Portrait", "check box", "Orientation Portrait", ""},
        {"Paysage", "check box", "Orientation paysage", ""},
        {"Recadrer", "push button", "Conserve seulement la zone marquée (Ctrl+Shift+X)", "Ctrl+Shift+X"},
        {"Dimension personnalisée", "check box", "Dimension d'impression personnalisée", ""},
        {"Pleine page", "check box", "Occupe toute la feuille imprimée", ""},
        {"À l'échelle de l'écran", "check box", "Impression proportionnelle à l'écran d'origne", ""},
        {"Réduction à 75 %", "push button", "Réduction à 75% (Ctrl+1)", "Ctrl+1"},
        {"Réduction à 66 %", "push button", "Réduction à 66% (Ctrl+2)", "Ctrl+2"},
        {"Réduction à 50 %", "push button", "Réduction à 50% (Ctrl+3)", "Ctrl+3"},
        {"Cacher", "push button", "Cacher cette fenêtre", ""},
        {"Agrandir", "push button", "Agrandir cette fenêtre", ""},
        {"Fermer", "push button", "Fermer l'estampor (Ctrl+Q)", "Ctrl+Q"},
        {"Configuration", "push button", "Accède à la fenêtre de configuration (Ctrl+,)", "Ctrl+,"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        const Accessible* node = Named(nodes, QString::fromUtf8(b.name));
        ASSERT_NE(node, nullptr) << "no object of that name";
        EXPECT_EQ(node->role.toStdString(), b.role);
        EXPECT_EQ(node->description.toStdString(), b.description);
        EXPECT_TRUE(node->focusable);
        EXPECT_TRUE(node->showing);
        EXPECT_EQ(node->key.toStdString(), b.key) << "the shortcut announced";
    }

    const Accessible* preview = Named(nodes, QStringLiteral("Aperçu de l'image"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->description.contains(QStringLiteral("Flèches")));
    EXPECT_TRUE(preview->focusable);

    // The tray icon's hint says what each press does.
    const QString tray = QStringLiteral(
        "Estampor\nClic gauche : afficher ou cacher la fenêtre\nClic droit : capturer l'écran");
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const Accessible& a) {
        return a.description == tray || a.name == tray;
    })) << "no tray icon with its hint";
}

} // namespace
} // namespace estampor::test
