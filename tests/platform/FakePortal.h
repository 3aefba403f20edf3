#pragma once
// A screenshot portal of the tests' own, on a private session bus that they start and stop
// themselves: it answers each Screenshot call as it is told.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include "tests/support/PrivateBus.h"
#include "tests/support/WaitUntil.h"

#include <deque>
#include <functional>
#include <vector>

namespace estampor::test {

// What the fake portal does with one Screenshot call.
struct Answer {
    enum class When { AfterReply, BeforeReply, Never };
    Answer(When when_ = When::AfterReply, uint response_ = 0, QVariantMap results_ = {},
           bool ownHandlePath_ = false, QString writeFile_ = {}, QByteArray writeContent_ = {})
        : when(when_), response(response_), results(std::move(results_)), ownHandlePath(ownHandlePath_),
          writeFile(std::move(writeFile_)), writeContent(std::move(writeContent_)) {}
    When when = When::AfterReply;
    uint response = 0;
    QVariantMap results;
    bool ownHandlePath = false; // answers on a path of its own choice, as older portals do
    // A file the portal writes when the call comes, before it answers, as a real portal does.
    QString writeFile;
    QByteArray writeContent;
    // Another program on the bus that sends its own Response on the request's path, once before
    // the portal replies to the call and once after.
    QDBusConnection* spoofer = nullptr;
    QVariantMap spoofResults;
};

class FakeScreenshot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
  public:
    FakeScreenshot(QObject* parent, QDBusConnection bus);

    Answer answer;
    // Answers for the next calls, first to last; `answer` once they are used up.
    std::deque<Answer> queued;
    std::vector<QVariantMap> calls;

  public slots:
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& options,
                               const QDBusMessage& message);

  private:
    QDBusConnection bus_;
};

// The portal's name on the bus at `address`, with or without the Screenshot interface.
class FakePortal {
  public:
    FakePortal(const QString& address, bool withScreenshot);
    ~FakePortal();
    bool Registered() const { return registered_; }
    FakeScreenshot* Screenshot() { return screenshot_; }

  private:
    QDBusConnection bus_;
    QObject object_;
    FakeScreenshot* screenshot_ = nullptr;
    bool registered_ = false;
};

// The desktop's permission store (xdg-permission-store), holding the "screenshot" entry: for each
// application id, what was answered ("yes" or "no"). Asked for another entry, it knows nothing.
class FakePermissionStore : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")
  public:
    FakePermissionStore(QObject* parent, QMap<QString, QStringList> screenshot);

  public slots:
    QMap<QString, QStringList> Lookup(const QString& table, const QString& id, QDBusVariant& data);

  private:
    QMap<QString, QStringList> screenshot_;
};

class PermissionStore {
  public:
    PermissionStore(const QString& address, QMap<QString, QStringList> screenshot);
    ~PermissionStore();
    bool Registered() const { return registered_; }

  private:
    QDBusConnection bus_;
    QObject object_;
    bool registered_ = false;
};

// A picture whose every pixel differs from its neighbours.
QImage Pattern(int width, int height);

} // namespace estampor::test
