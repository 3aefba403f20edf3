// The tray of KDE Plasma and of GNOME's tray extension: a status-notifier host on the session
// bus. The test runs its own bus (dbus-daemon) and its own watcher and host on it, starts the
// estampor binary there, and works its icon as a panel would, through D-Bus only.

#include "tests/support/PrivateBus.h"
#include "tests/support/ShellTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace estampor::test {

// A watcher that reports a host, as Plasma's does; it records the items that register.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

  public:
    // Tells clients that somebody is there to display their items, which a program may check
    // before it chooses this kind of tray.
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList Items() const { return items_; }
    // Grows in step with senders_: the same index in both lists belongs to the same registration.
    QStringList items_;
    QStringList senders_;

  public slots:
    // QtDBus fills in the trailing QDBusMessage itself and leaves it out of the exported
    // signature, so callers pass only the string. message.service() then gives the caller's own
    // bus name.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        items_ << service;
        senders_ << message.service();
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
};

namespace {

const QString kTitle = QStringLiteral("Estampor par Valmontin (V3.8 Multi-écrans)");

// The defaults matter because dbusmenu leaves out properties that have their default value. The id
// is what a later Event call must send back.
struct MenuEntry {
    int id = 0;
    QString label;
    bool visible = true;
    QString type;
};

// One level of com.canonical.dbusmenu's layout, (ia{sv}av): the entries below the root.
std::vector<MenuEntry> TopEntries(const QDBusArgument& layout) {
    std::vector<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    // QDBusArgument is read strictly forward, so the begin, read and end calls have to follow the
    // signature: the id, the properties, then the array of children.
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        // Each child arrives as a variant around another structure of the same shape, so it has to
        // be unwrapped before its id and properties can be read.
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.beginArray();
        // Deeper levels are read and dropped, which brings the reader to the end of the array
        // before it is closed.
        while (!item.atEnd()) {
            QDBusVariant ignored;
            item >> ignored;
        }
        item.endArray();
        item.endStructure();
        entry.label = properties.value(QStringLiteral("label")).toString();
        // An entry sent without this property counts as visible, hence the true given as fallback.
        entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
        entry.type = properties.value(QStringLiteral("type")).toString();
        entries.push_back(entry);
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

class StatusNotifier : public ::testing::Test {
  protected:
    // The order is fixed: the bus first, then the connection to it, then the watcher object and
    // its names. All of this stands before StartResident launches the program, which therefore
    // finds a host from its first look.
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(runtime_.isValid());
        bus_ = std::make_unique<PrivateBus>(PrivateBus::Activation::Session);
        address_ = bus_->Address();
        ASSERT_FALSE(address_.isEmpty()) << "the bus did not start";
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("host")));
        ASSERT_TRUE(connection_->isConnected()) << connection_->lastError().message().toStdString();
        // ExportAllContents publishes the watcher's properties, slots and signals together. The
        // object is registered before its service name is claimed, so whoever sees the name also
        // finds the object.
        ASSERT_TRUE(connection_->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                                                QDBusConnection::ExportAllContents));
        ASSERT_TRUE(connection_->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        ASSERT_TRUE(connection_->registerService(QStringLiteral("org.kde.StatusNotifierHost-test")));

        // The tester's environment is kept for the display, while settings, runtime folder and
        // session bus are replaced, so the program works apart from the real desktop.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        program_.setProcessEnvironment(environment);
    }

    void TearDown() override {
        // The program is stopped before the bus it is connected to, so the test does not depend on
        // how it reacts to losing that bus.
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(10000);
        }
        EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, false).empty(); }));
        // A QDBusConnection is only a handle to a shared connection. It is closed by
        // disconnectFromBus, whose name must match the one given to connectToBus; the bus itself
        // goes last.
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        bus_.reset();
    }

    // A call made the way a panel makes it, without blocking this process (the program under
    // test may call back into our watcher meanwhile).
    QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        // The wait has to keep this process's event loop running, since calls from the program to
        // watcher_ are delivered there.
        QDBusPendingCall pending = connection_->asyncCall(call);
        EXPECT_TRUE(WaitUntil([&] { return pending.isFinished(); }, 30000)) << method.toStdString();
        return pending.reply();
    }

    QVariant ItemProperty(const QString& name) {
        const QDBusMessage reply = Call(
            item_, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
        // Get returns its value wrapped in a variant, so two layers are removed. A reply without
        // arguments becomes an invalid QVariant, which the caller's type check rejects.
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().front().value<QDBusVariant>().variant();
    }

    // Starts the program and waits until its item is registered and its start-up show is over.
    void StartResident() {
        program_.start(QStringLiteral(ESTAMPOR_BINARY), {});
        ASSERT_TRUE(program_.waitForStarted(30000));
        ASSERT_TRUE(WaitUntil([&] { return !watcher_.items_.isEmpty(); }, 60000))
            << "the item never registered";
        item_ = watcher_.items_.front();
        // An item may register with a bus name or with just an object path. For
        // "/StatusNotifierItem" neither prefix matches, so the address used for calls becomes the
        // sender's name, of the form ":1.7".
        if (!item_.startsWith(QLatin1Char(':')) && !item_.startsWith(QLatin1String("org."))) {
            item_ = watcher_.senders_.front();
        }
        ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }, 60000));
        ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).empty(); }, 60000))
            << "with a status-notifier host the start-up show ends in the tray";
    }

    // The clipboard gets a picture of `screen`, the window shows, the program still runs.
    void ExpectGrabOf(const Bitmap24& screen) {
        // The caller must put text on the clipboard first. Otherwise the picture of an earlier
        // grab would satisfy this wait at once.
        ASSERT_TRUE(WaitUntil([] { return ClipboardTargets().contains(QStringLiteral("image/png")); }, 30000))
            << "no grab";
        const QImage picture = ClipboardPicture();
        ASSERT_FALSE(picture.isNull());
        // An empty string stands for no difference, so a failure prints where the two pictures
        // part.
        EXPECT_EQ(FirstDifference(FromQImage(picture), screen), QString());
        EXPECT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).size() == 1; }))
            << "the window was not shown";
        EXPECT_EQ(program_.state(), QProcess::Running);
    }

    QTemporaryDir config_;
    QTemporaryDir runtime_;
    std::unique_ptr<PrivateBus> bus_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
    Watcher watcher_;
    QProcess program_;
    QString item_;
};

TEST_F(StatusNotifier, TheItemCarriesTheMenuWhoseFirstEntryGrabsAndItsContextMenuCallGrabsToo) {
    ASSERT_NO_FATAL_FAILURE(StartResident());

    const QVariant menuPath = ItemProperty(QStringLiteral("Menu"));
    ASSERT_TRUE(menuPath.canConvert<QDBusObjectPath>()) << menuPath.typeName();
    const QString menu = menuPath.value<QDBusObjectPath>().path();
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_NE(menu, QStringLiteral("/")) << "the item has no menu";
    // The arguments ask for the root entry (0), for all levels (-1) and, through the empty list,
    // for all properties. The answer holds a revision number and then the layout, hence the two
    // arguments and at(1) below.
    const QDBusMessage layout = Call(item_, menu, QStringLiteral("com.canonical.dbusmenu"),
                                     QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    ASSERT_EQ(layout.arguments().size(), 2);
    QStringList labels;
    // -1 marks an entry that was not found; the ASSERT_GE checks stop the test before such an id
    // is sent.
    int captureId = -1;
    int toggleId = -1;
    for (const MenuEntry& entry : TopEntries(layout.arguments().at(1).value<QDBusArgument>())) {
        if (!entry.visible || entry.type == QLatin1String("separator")) {
            continue;
        }
        labels << entry.label;
        if (entry.label == QStringLiteral("Capturer l'écran")) {
            captureId = entry.id;
        }
        if (entry.label == QStringLiteral("Afficher / Masquer")) {
            toggleId = entry.id;
        }
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Capturer l'écran"), QStringLiteral("Annuler la modification"),
                           QStringLiteral("Rétablir la modification"),
                           QStringLiteral("Aperçu avant impression"), QStringLiteral("Afficher / Masquer"),
                           QStringLiteral("Configuration…"), QStringLiteral("Quitter")}));
    ASSERT_GE(captureId, 0);

    // The menu's first entry, clicked in the panel's menu.
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    // Taken while the window is hidden and before the click, so the comparison also fails if the
    // program's own window gets into the grab.
    const Bitmap24 screen = RootByXwd();
    const QDBusMessage clicked =
        Call(item_, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {captureId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_NE(clicked.type(), QDBusMessage::ErrorMessage) << clicked.errorMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectGrabOf(screen));

    // A left press hides the window again, and a host that reports the right press itself
    // (ContextMenu) gets the grab at once.
    Call(item_, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
         QStringLiteral("Activate"), {0, 0});
    // The window must be gone before the next grab: that grab is compared with the same earlier
    // screen, and a window still shown would already meet the check that the grab shows it.
    ASSERT_TRUE(WaitUntil([] { return WindowsTitled(kTitle, true).empty(); })) << "a left press did not hide";
    // Replaces the first grab's picture with text, so the image found next must come from the
    // ContextMenu call.
    ASSERT_TRUE(CopyTextWithXclip("sentinel"));
    const QDBusMessage context =
        Call(item_, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
             QStringLiteral("ContextMenu"), {0, 0});
    EXPECT_NE(context.type(), QDBusMessage::ErrorMessage) << context.errorMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectGrabOf(screen));

    // The menu's "Afficher / Masquer" entry hides the shown window, and shows it again.
    ASSERT_GE(toggleId, 0);
    // The last grab left the window shown, so the first click must bring the count of shown
    // windows to 0 and the second back to 1.
    for (const std::size_t mapped : {std::size_t{0}, std::size_t{1}}) {
        Call(item_, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {toggleId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(kTitle, true).size() == mapped; })) << mapped;
    }
}

} // namespace
} // namespace estampor::test

#include "StatusNotifierTest.moc"
