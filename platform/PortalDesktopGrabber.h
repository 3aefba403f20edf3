#pragma once
// The grab on a Wayland desktop: the freedesktop screenshot portal (xdg-desktop-portal) takes
// the picture and hands back a file, which is read into a Bitmap24 and removed. The answer
// comes as the portal request's Response signal, on the GUI thread, and is believed only from
// the bus name that answered the call itself: the request's path is visible to every program on
// the bus. The file is removed only when it is a regular file of ours made after the request
// and read as the picture; anything else the answer names is left alone.

#include "platform/DesktopGrabber.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <ctime>
#include <vector>

class QDBusPendingCallWatcher;
class QTimer;

namespace estampor::platform {

// True on a Wayland session, also when this program itself runs through Xwayland: a Wayland
// display is set, or the session says it is one.
bool IsWaylandSession();

class PortalDesktopGrabber : public QObject, public DesktopGrabber {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kDefaultPatience{30000};
    // No person sees a dialog, reads it and cancels it sooner than this; KDE's portal answers
    // "cancelled" within it when its own read or save of the compositor's picture fails (its
    // first call of a session, which builds its dialog, took over a second to do so on a busy
    // two-core machine).
    static constexpr std::chrono::milliseconds kDefaultQuickCancel{3000};

    // `bus` is the session bus the portal lives on; `patience` is how long an answer may take,
    // renewed as long as the desktop's question to the person stays unanswered; a cancel that comes within
    // `quickCancel` is taken for a failure of the portal and asked once more.
    explicit PortalDesktopGrabber(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::chrono::milliseconds patience = kDefaultPatience,
                                  std::chrono::milliseconds quickCancel = kDefaultQuickCancel);
    ~PortalDesktopGrabber() override;
    bool AnswersLater() const override { return true; }

    bool Request(const QRect& desktop, Done done) override;
    bool Pending() const override { return pending_; }

  private slots:
    void Response(uint response, const QVariantMap& results, const QDBusMessage& message);

  private:
    void Send();
    void Answered(uint response, const QVariantMap& results);
    void Cancelled();
    void FailedOrRefused(uint response);
    void PatienceRanOut();
    void GiveUp();
    void Listen(const QString& path);
    void StopListening();
    void CallAnswered(QDBusPendingCallWatcher* watcher);
    void Finish(GrabOutcome outcome);
    GrabOutcome ReadPicture(const QVariantMap& results) const;

    QDBusConnection bus_;
    std::chrono::milliseconds patience_;
    std::chrono::milliseconds quickCancel_;
    bool pending_ = false;
    bool askedAgain_ = false; // this grab already sent its second request
    QElapsedTimer sent_;      // since the current request was sent
    Done done_;
    QString requestPath_;
    QDBusPendingCallWatcher* call_ = nullptr;
    QTimer* timer_ = nullptr;
    quint64 serial_ = 0;
    QRect desktop_;
    timespec requested_{}; // when the request was made, by the file systems' clock
    // The unique bus name that answered the call, the only one whose Response counts; answers
    // heard before it is known wait here (a few: anyone on the bus may send them).
    QString portalOwner_;
    std::vector<QDBusMessage> early_;
};

} // namespace estampor::platform
