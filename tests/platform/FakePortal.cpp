/*
 * Plays the screenshot portal and its permission store on a D-Bus bus, with answers scripted by
 * the test. A Screenshot call is recorded, takes its answer, writes the answer's file if it names
 * one, and sends the Response signal before or after the method reply. Both servers open their own
 * connection, attach their adaptor to an object, then register the object and the service name,
 * and undo this when destroyed.
 */
#include "tests/platform/FakePortal.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace estampor::test {

FakeScreenshot::FakeScreenshot(QObject* parent, QDBusConnection bus)
    : QDBusAbstractAdaptor(parent), bus_(std::move(bus)) {}

QDBusObjectPath FakeScreenshot::Screenshot(const QString& /*parent*/, const QVariantMap& options,
                                           const QDBusMessage& message) {
    calls.push_back(options);
    // A caller with the unique name ":1.42" becomes "1_42", so with the token "t" the path ends in
    // "request/1_42/t". A client can work this path out beforehand and subscribe before it calls.
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        answer.ownHandlePath
            ? QStringLiteral("/org/freedesktop/portal/desktop/request/elsewhere/r%1").arg(calls.size())
            : QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                  .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    // Queued answers are used once each, in order; when none is left, `answer` serves again. The
    // copy lets the delayed signal outlive this call.
    Answer now = answer;
    if (!queued.empty()) {
        now = queued.front();
        queued.pop_front();
    }
    // The file is written and closed before any signal goes out, so a client that reacts at once
    // finds its full content.
    if (!now.writeFile.isEmpty()) {
        QFile file(now.writeFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(now.writeContent);
        }
    }
    // The imitation uses the same path but another connection, so its sender differs from the
    // portal's. It goes out now and again after 5 ms, both ahead of a real answer delayed by 20
    // ms.
    if (now.spoofer != nullptr) {
        auto spoof = [bus = *now.spoofer, path, results = now.spoofResults]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << 0u << results;
            bus.send(signal);
        };
        spoof();
        QTimer::singleShot(5, spoof);
    }
    auto respond = [bus = bus_, path, now]() mutable {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << now.response << now.results;
        bus.send(signal);
    };
    // Returning from this method is what produces the reply, so a signal sent here reaches the
    // client first. The delayed one needs a running event loop.
    if (now.when == Answer::When::BeforeReply) {
        respond();
    } else if (now.when == Answer::When::AfterReply) {
        QTimer::singleShot(20, respond);
    }
    return QDBusObjectPath(path);
}

namespace {
// Connection names are process-wide in Qt; one shared counter keeps them distinct, for example
// "fake1" then "store2".
int g_connections = 0;
}

FakePortal::FakePortal(const QString& address, bool withScreenshot)
    : bus_(QDBusConnection::connectToBus(address, QStringLiteral("fake%1").arg(++g_connections))) {
    if (withScreenshot) {
        // Qt exports the adaptors it finds among the object's children, so this one must exist
        // before registerObject. The object also owns and deletes it.
        screenshot_ = new FakeScreenshot(&object_, bus_);
    }
    registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &object_) &&
                  bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakePortal::~FakePortal() {
    bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    const QString name = bus_.name();
    QDBusConnection::disconnectFromBus(name);
}

FakePermissionStore::FakePermissionStore(QObject* parent, QMap<QString, QStringList> screenshot)
    : QDBusAbstractAdaptor(parent), screenshot_(std::move(screenshot)) {
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
}

QMap<QString, QStringList> FakePermissionStore::Lookup(const QString& table, const QString& id,
                                                       QDBusVariant& data) {
    // The out argument is part of the reply and needs a valid value even when the lookup finds
    // nothing, because D-Bus cannot carry an invalid variant.
    data = QDBusVariant(QVariant(QByteArray()));
    if (table != QStringLiteral("screenshot") || id != QStringLiteral("screenshot")) {
        return {};
    }
    return screenshot_;
}

PermissionStore::PermissionStore(const QString& address, QMap<QString, QStringList> screenshot)
    : bus_(QDBusConnection::connectToBus(address, QStringLiteral("store%1").arg(++g_connections))) {
    new FakePermissionStore(&object_, std::move(screenshot));
    registered_ =
        bus_.registerObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), &object_) &&
        bus_.registerService(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"));
}

PermissionStore::~PermissionStore() {
    bus_.unregisterService(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"));
    QDBusConnection::disconnectFromBus(bus_.name());
}

QImage Pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each channel varies differently with x and y, so shifted or swapped pixels show up.
            // The mask wraps values into a byte: at (10, 20) green is 260 + 30 = 290, stored as
            // 34.
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13 + x * 3) & 255, (x * y + 5) & 255));
        }
    }
    return image;
}

} // namespace estampor::test
