#include "platform/PortalDesktopGrabber.h"

#include "platform/PortalAdvice.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace estampor::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// What to install, for the desktop that runs now.
QString InstallAdvice() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return QString::fromStdString(PortalInstallAdvice(desktop == nullptr ? "" : desktop));
}

QString NoPortal() {
    return QStringLiteral(
               "La capture de l'écran sur un bureau Wayland passe par le portail de bureau, qui ne "
               "répond pas : ") +
           InstallAdvice();
}

QString NoScreenshot() {
    return QStringLiteral("Le portail de bureau (xdg-desktop-portal) n'offre pas la capture de l'écran : ") +
           InstallAdvice();
}

QString NoSessionBus() {
    return QStringLiteral(
        "La capture de l'écran sur un bureau Wayland passe par le portail de bureau, mais la session "
        "n'a pas de bus D-Bus");
}

QString PortalFailed(const QString& detail) {
    return QStringLiteral(
               "Le portail de bureau n'a pas pu capturer l'écran (%1) : vérifiez que xdg-desktop-portal et "
               "le portail de votre bureau sont installés et fonctionnent")
        .arg(detail);
}

QString NoAnswer(std::chrono::milliseconds patience) {
    return QStringLiteral(
               "Le portail de bureau n'a pas répondu à la demande de capture en %1 secondes : vérifiez que "
               "xdg-desktop-portal et le portail de votre bureau fonctionnent")
        .arg((patience.count() + 999) / 1000);
}

QString CancelledTwice() {
    return QStringLiteral(
        "Le portail de bureau a abandonné la capture deux fois de suite sans que personne ne l'annule : "
        "il n'a pas pu lire l'image de l'écran");
}

QString Refused() {
    return QStringLiteral(
        "Le bureau a refusé à Estampor la capture de l'écran (le refus est gardé dans ses autorisations) : "
        "pour l'autoriser de nouveau, voyez « Capture refusée » dans « man estampor »");
}

QString NoPicture(const QString& uri) {
    return QStringLiteral("Le portail de bureau n'a pas rendu une image lisible (%1)").arg(uri);
}

// The request object the portal creates for our call: our unique bus name without ':' and
// with '.' turned into '_', then the token we chose.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString TooLarge(QSize picture, const QRect& desktop) {
    return QStringLiteral(
               "Le portail de bureau a rendu une image de %1 × %2 pixels, bien plus grande que le bureau "
               "(%3 × %4) : elle n'est pas lue")
        .arg(picture.width())
        .arg(picture.height())
        .arg(desktop.width())
        .arg(desktop.height());
}

// A desktop at a scale factor of up to 2 gives the portal's picture up to 4 times its pixels.
constexpr std::int64_t kMaxScaleArea = 4;
constexpr std::int64_t kMiB = 1024 * 1024;

std::int64_t MaxPicturePixels(const QRect& desktop) {
    const std::int64_t area =
        std::max<std::int64_t>(std::int64_t{desktop.width()} * desktop.height(), 640 * 480);
    return kMaxScaleArea * area;
}

// Even a picture stored without compression holds no more than 4 bytes a pixel and its blocks.
std::int64_t MaxPictureFileBytes(const QRect& desktop) {
    return 4 * MaxPicturePixels(desktop) + 64 * kMiB;
}

bool NotBefore(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// When the file came into being: its birth where the file system keeps it, else its last
// change of state, which no program can set back.
timespec MadeAt(int fd, const struct stat& st) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        return timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    }
    return st.st_ctim;
}

constexpr int kLookupMs = 2000;

QDBusMessage ScreenshotPermissionLookup() {
    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    return lookup;
}

// What the permission store's answer to the lookup keeps for this program: "yes", "no", or
// nothing when no person has answered yet.
QStringList StoredAnswer(const QDBusMessage& reply) {
    QStringList answer;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first());
        // Programs outside a sandbox share the empty application id.
        for (const QString& app : {QString(), QStringLiteral(ESTAMPOR_APP_ID)}) {
            answer += permissions.value(app);
        }
    }
    return answer;
}

// Desktops whose portal backend asks the person before a grab: GNOME's.
bool AsksBeforeAGrab(std::string_view currentDesktop) {
    const std::vector<std::string> packages = PortalPackagesFor(currentDesktop).packages;
    return std::find(packages.begin(), packages.end(), "xdg-desktop-portal-gnome") != packages.end();
}

GrabOutcome Failure(QString error) {
    GrabOutcome outcome;
    outcome.kind = GrabOutcome::Kind::Failed;
    outcome.error = std::move(error);
    return outcome;
}

bool Defined(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool IsWaylandSession() {
    if (Defined("WAYLAND_DISPLAY")) {
        return true;
    }
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type != nullptr && std::strcmp(type, "wayland") == 0;
}

PortalDesktopGrabber::PortalDesktopGrabber(QDBusConnection bus, std::chrono::milliseconds patience,
                                           std::chrono::milliseconds quickCancel)
    : bus_(std::move(bus)), patience_(patience), quickCancel_(quickCancel) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &PortalDesktopGrabber::PatienceRanOut);
}

PortalDesktopGrabber::~PortalDesktopGrabber() {
    // A pending request is dropped: its answer, should it come, reaches nobody.
    done_ = nullptr;
    StopListening();
    delete call_;
    call_ = nullptr;
}

bool PortalDesktopGrabber::Request(const QRect& desktop, Done done) {
    if (pending_) {
        return false;
    }
    pending_ = true;
    done_ = std::move(done);
    desktop_ = desktop;
    askedAgain_ = false;
    if (!bus_.isConnected()) {
        Finish(Failure(NoSessionBus()));
        return true;
    }
    Send();
    return true;
}

void PortalDesktopGrabber::Send() {
    portalOwner_.clear();
    early_.clear();
    // The coarse clock is the one file systems stamp files with.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &requested_);
    sent_.start();
    // Subscribed before the call, so that even an immediate answer is heard.
    const QString token =
        QStringLiteral("estampor%1_%2").arg(++serial_).arg(QRandomGenerator::global()->generate());
    Listen(RequestPath(bus_, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenshotInterface,
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // The whole desktop at once, without asking the user to pick an area.
    options.insert(QStringLiteral("interactive"), false);
    call << QString() << options;
    call_ = new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(patience_.count())), this);
    connect(call_, &QDBusPendingCallWatcher::finished, this, &PortalDesktopGrabber::CallAnswered);
    timer_->start(patience_);
}

void PortalDesktopGrabber::Listen(const QString& path) {
    requestPath_ = path;
    bus_.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(Response(uint, QVariantMap, QDBusMessage)));
}

void PortalDesktopGrabber::StopListening() {
    if (!requestPath_.isEmpty()) {
        bus_.disconnect(QString(), requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(Response(uint, QVariantMap, QDBusMessage)));
        requestPath_.clear();
    }
}

void PortalDesktopGrabber::CallAnswered(QDBusPendingCallWatcher* watcher) {
    if (watcher != call_) {
        return;
    }
    call_ = nullptr;
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            Finish(Failure(NoPortal()));
            return;
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::UnknownObject:
            Finish(Failure(NoScreenshot()));
            return;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            Finish(Failure(NoAnswer(patience_)));
            return;
        default:
            // Activation of a portal that cannot start comes as org.freedesktop.DBus.Error.Spawn.*.
            if (error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"))) {
                Finish(Failure(NoPortal()));
            } else {
                Finish(Failure(PortalFailed(error.message().isEmpty() ? error.name() : error.message())));
            }
            return;
        }
    }
    // Whoever owned the portal's name when the call was delivered answered it: from now on
    // only that name is heard.
    portalOwner_ = watcher->reply().service();
    // Older portals choose the request's path themselves; listen where they say.
    const QString handle = reply.value().path();
    if (!handle.isEmpty() && handle != requestPath_) {
        StopListening();
        Listen(handle);
    }
    std::vector<QDBusMessage> early = std::move(early_);
    early_.clear();
    for (const QDBusMessage& message : early) {
        const QList<QVariant> arguments = message.arguments();
        if (!pending_ || message.service() != portalOwner_ || message.path() != requestPath_ ||
            arguments.size() != 2) {
            continue;
        }
        Answered(arguments[0].toUInt(), qdbus_cast<QVariantMap>(arguments[1]));
    }
}

void PortalDesktopGrabber::Response(uint response, const QVariantMap& results, const QDBusMessage& message) {
    if (!pending_ || message.path() != requestPath_) {
        return;
    }
    if (portalOwner_.isEmpty()) {
        // Heard before the call's reply: kept until we know who the portal is.
        constexpr std::size_t kMaxEarly = 16;
        if (early_.size() < kMaxEarly) {
            early_.push_back(message);
        }
        return;
    }
    if (message.service() != portalOwner_) {
        return;
    }
    Answered(response, results);
}

void PortalDesktopGrabber::Answered(uint response, const QVariantMap& results) {
    switch (response) {
    case 0:
        Finish(ReadPicture(results));
        return;
    case 1:
        Cancelled();
        return;
    default:
        FailedOrRefused(response);
        return;
    }
}

void PortalDesktopGrabber::Cancelled() {
    const bool byAPerson = sent_.elapsed() >= quickCancel_.count();
    if (!byAPerson && !askedAgain_) {
        askedAgain_ = true;
        StopListening();
        timer_->stop();
        if (call_ != nullptr) {
            call_->deleteLater();
            call_ = nullptr;
        }
        Send();
        return;
    }
    if (!byAPerson) {
        Finish(Failure(CancelledTwice()));
        return;
    }
    GrabOutcome outcome;
    outcome.kind = GrabOutcome::Kind::Cancelled;
    Finish(std::move(outcome));
}

// GNOME's portal asks the person before the first grab of a program, with a dialog that stays
// until answered (closing the request does not take it down): while that question is open a
// person may be reading it, so the grab keeps waiting; the answer, kept in the permission
// store, ends the wait (a picture, or a refusal). Any other silence is the portal's fault.
void PortalDesktopGrabber::PatienceRanOut() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!AsksBeforeAGrab(desktop == nullptr ? "" : desktop)) {
        GiveUp();
        return;
    }
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(ScreenshotPermissionLookup(), kLookupMs), this);
    const quint64 serial = serial_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!pending_ || serial != serial_) {
            return;
        }
        const QDBusMessage reply = w->reply();
        const bool storeAnswered =
            reply.type() == QDBusMessage::ReplyMessage ||
            reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound");
        if (storeAnswered && StoredAnswer(reply).isEmpty()) {
            timer_->start(patience_);
            return;
        }
        GiveUp();
    });
}

void PortalDesktopGrabber::GiveUp() {
    // Tell the portal, so that whatever it still holds for the request is let go.
    if (!requestPath_.isEmpty()) {
        bus_.asyncCall(QDBusMessage::createMethodCall(kPortalService, requestPath_, kRequestInterface,
                                                      QStringLiteral("Close")));
    }
    Finish(Failure(NoAnswer(patience_)));
}

// The portal answers "other" both when the grab failed and when the desktop refused it, as
// GNOME does at once once a person has said no: the permission store tells which.
void PortalDesktopGrabber::FailedOrRefused(uint response) {
    StopListening();
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(ScreenshotPermissionLookup(), kLookupMs), this);
    const quint64 serial = serial_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, response, serial](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (!pending_ || serial != serial_) {
                    return;
                }
                const bool refused = StoredAnswer(w->reply()).contains(QStringLiteral("no"));
                Finish(
                    Failure(refused ? Refused() : PortalFailed(QStringLiteral("réponse %1").arg(response))));
            });
}

GrabOutcome PortalDesktopGrabber::ReadPicture(const QVariantMap& results) const {
    const QString uri = results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri);
    if (uri.isEmpty() || !url.isLocalFile()) {
        return Failure(NoPicture(uri.isEmpty() ? QStringLiteral("pas d'adresse") : uri));
    }
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    // Only a regular file at the very name given is read: no link is followed, nothing waits
    // on a FIFO, and a file far larger than any picture of this desktop is not read at all.
    struct stat named {};
    if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
        named.st_size > MaxPictureFileBytes(desktop_)) {
        return Failure(NoPicture(uri));
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failure(NoPicture(uri));
    }
    struct stat opened {};
    QFile file;
    if (::fstat(fd, &opened) != 0 || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failure(NoPicture(uri));
    }
    const bool ours = opened.st_uid == ::geteuid() && NotBefore(MadeAt(fd, opened), requested_);
    QImage image;
    {
        QImageReader reader(&file);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (size.isValid() && std::int64_t{size.width()} * size.height() > MaxPicturePixels(desktop_)) {
            return Failure(TooLarge(size, desktop_));
        }
        // Qt's own bound (128 MiB) is below a large desktop's picture: the bound is the desktop's.
        if (size.isValid()) {
            const std::int64_t bytes = std::int64_t{size.width()} * size.height() * 4;
            reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(bytes / kMiB + 1, 128)));
        }
        if (!reader.read(&image)) {
            image = QImage();
        }
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return Failure(NoPicture(uri));
    }
    // The portal's file, made for this request and read as its picture, is ours to remove, if
    // the name still holds that very file.
    struct stat now {};
    if (ours && ::lstat(path.constData(), &now) == 0 && now.st_ino == opened.st_ino &&
        now.st_dev == opened.st_dev) {
        ::unlink(path.constData());
    }
    file.close();
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    image = QImage();
    GrabOutcome outcome;
    try {
        Bitmap24 picture = Bitmap24::Uninitialized(bgr.width(), bgr.height());
        const std::size_t rowBytes = static_cast<std::size_t>(bgr.width()) * 3;
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            std::uint8_t* row = picture.Row(y);
            std::memcpy(row, bgr.constScanLine(y), rowBytes);
            std::memset(row + rowBytes, 0, picture.Stride() - rowBytes);
        }
        outcome.picture = std::move(picture);
    } catch (const std::exception&) {
        return Failure(NoPicture(uri));
    }
    outcome.kind = GrabOutcome::Kind::Picture;
    return outcome;
}

void PortalDesktopGrabber::Finish(GrabOutcome outcome) {
    pending_ = false;
    timer_->stop();
    StopListening();
    if (call_ != nullptr) {
        call_->deleteLater();
        call_ = nullptr;
    }
    // Last: `done` may well destroy this grabber.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) {
        done(std::move(outcome));
    }
}

} // namespace estampor::platform
