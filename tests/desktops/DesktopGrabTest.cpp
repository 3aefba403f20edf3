// The grab on the real desktops most people run (tests/desktops/dsession.sh: GNOME Shell or
// KWin, each with its own screenshot portal), the window going through Xwayland as it does by
// default, or native (QT_QPA_PLATFORM=wayland). The desktop's own screenshot, taken without
// the portal, is the reference.

#include "app/MainWindow.h"
#include "platform/PortalDesktopGrabber.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace estampor::test {
namespace {

using namespace std::chrono_literals;

QString Desktop() {
    return qEnvironmentVariable("ESTAMPOR_TEST_DESKTOP");
}
bool OnGnome() {
    return Desktop() == QLatin1String("gnome");
}
bool OnKde() {
    return Desktop() == QLatin1String("kde");
}
// A native Wayland client is not told where the compositor put its windows.
bool Native() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString WorkFile(const QString& name) {
    return QDir(qEnvironmentVariable("ESTAMPOR_TEST_WORKDIR")).filePath(name);
}

QSize DesktopSize() {
    const QStringList size =
        qEnvironmentVariable("ESTAMPOR_TEST_OUTPUT_SIZE", QStringLiteral("1280x800")).split('x');
    return QSize(size.value(0).toInt(), size.value(1).toInt());
}

// gnome-shell serves its own screenshot only to a few bus names, among them the one of GNOME's
// screenshot tool: the test takes that name.
Bitmap24 GnomeShellScreenshot() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    static const bool named = bus.registerService(QStringLiteral("org.gnome.Screenshot"));
    EXPECT_TRUE(named) << "could not take the name org.gnome.Screenshot";
    const QString file = WorkFile(QStringLiteral("shell.png"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    call << false << false << file;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QImage picture(file);
    QFile::remove(file);
    EXPECT_FALSE(picture.isNull()) << "gnome-shell wrote no picture";
    return FromQImage(picture);
}

// KWin's own screenshot (the mouse pointer left out), written as a Qt data stream into a pipe.
// The session's KWin runs without its screenshot permission check (tests/desktops/dsession.sh).
Bitmap24 KWinScreenshot() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    QDBusMessage reply;
    {
        // The message keeps a copy of the pipe's writing end: gone with it, so that the
        // reading below ends when KWin closes its own.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Screenshot"),
            QStringLiteral("org.kde.kwin.Screenshot"), QStringLiteral("screenshotFullscreen"));
        call << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1])) << false << true;
        ::close(pipe[1]);
        reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ::close(pipe[0]);
        ADD_FAILURE() << "KWin's screenshot: " << reply.errorMessage().toStdString();
        return {};
    }
    QFile in;
    in.open(pipe[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QByteArray data = in.readAll();
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    QImage picture;
    stream >> picture;
    EXPECT_FALSE(picture.isNull()) << "KWin wrote no picture (" << data.size() << " bytes)";
    return FromQImage(picture);
}

Bitmap24 DesktopScreenshot() {
    return OnGnome() ? GnomeShellScreenshot() : KWinScreenshot();
}

// Where the pictures may differ without fault: GNOME's top bar (its clock turns each minute)
// and, on KDE, the mouse pointer the portal's picture always holds at the screen's centre.
std::vector<QRect> Masked() {
    if (OnGnome()) {
        return {QRect(0, 0, DesktopSize().width(), 40)};
    }
    const QPoint centre(DesktopSize().width() / 2, DesktopSize().height() / 2);
    return {QRect(centre - QPoint(8, 8), QSize(48, 48))};
}

struct Difference {
    int pixels = 0;
    QRect box;
};

// Pixels of `a` and `b` that differ inside `within`, out of the masked places.
Difference Compare(const Bitmap24& a, const Bitmap24& b, const QRect& within) {
    Difference difference;
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        difference.pixels = -1;
        return difference;
    }
    const QRect area = within.intersected(QRect(0, 0, a.Width(), a.Height()));
    const std::vector<QRect> masked = Masked();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* ra = a.Row(y);
        const std::uint8_t* rb = b.Row(y);
        if (std::memcmp(ra + 3 * area.left(), rb + 3 * area.left(),
                        static_cast<std::size_t>(area.width()) * 3) == 0) {
            continue;
        }
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ra[3 * x] == rb[3 * x] && ra[3 * x + 1] == rb[3 * x + 1] && ra[3 * x + 2] == rb[3 * x + 2]) {
                continue;
            }
            if (std::any_of(masked.begin(), masked.end(), [&](const QRect& r) { return r.contains(x, y); })) {
                continue;
            }
            ++difference.pixels;
            difference.box |= QRect(x, y, 1, 1);
        }
    }
    return difference;
}

QRect Whole() {
    return QRect(QPoint(0, 0), DesktopSize());
}

// A window of fine detail that changes with each round, so that an old, shifted or partial
// picture cannot pass for the new screen.
class Noise : public QWidget {
  public:
    Noise() : QWidget(nullptr, Qt::FramelessWindowHint) {
        setWindowTitle(QStringLiteral("noise"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void Seed(unsigned seed) {
        seed_ = seed;
        update();
    }
    QImage Picture() const {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const unsigned v = (static_cast<unsigned>(x) * 2654435761u) ^
                                   (static_cast<unsigned>(y) * 40503u) ^ (seed_ * 2246822519u);
                row[x] = qRgb(v & 255, (v >> 8) & 255, (v >> 16) & 255);
            }
        }
        return image;
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, Picture()); }

  private:
    unsigned seed_ = 0;
};

// True when the screen shows the noise window's present picture where the window is; a native
// window is looked for on the whole screen.
bool ShowsNoise(const Bitmap24& screen, const Noise& noise) {
    const Bitmap24 expected = FromQImage(noise.Picture());
    const std::size_t rowBytes = static_cast<std::size_t>(expected.Width()) * 3;
    const auto shownAt = [&](QPoint at) {
        if (!Whole().contains(QRect(at, noise.size()))) {
            return false;
        }
        for (int y = 0; y < expected.Height(); ++y) {
            if (std::memcmp(screen.Row(at.y() + y) + 3 * at.x(), expected.Row(y), rowBytes) != 0) {
                return false;
            }
        }
        return true;
    };
    if (!Native()) {
        return shownAt(noise.mapToGlobal(QPoint(0, 0)));
    }
    const std::uint8_t* first = expected.Row(0);
    for (int y = 0; y + expected.Height() <= screen.Height(); ++y) {
        for (int x = 0; x + expected.Width() <= screen.Width(); ++x) {
            const std::uint8_t* pixel = screen.Row(y) + 3 * x;
            if (pixel[0] == first[0] && pixel[1] == first[1] && pixel[2] == first[2] &&
                shownAt(QPoint(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Where `screen` shows the program's window, compared with the same screen without it; empty
// while it does not. A native window's place is where the screens differ, its decorations and
// shadow (drawn by Qt) included.
QRect ShownWindow(const QWidget& window, const Bitmap24& screen, const Bitmap24& without) {
    if (!window.isVisible()) {
        return {};
    }
    if (!Native()) {
        const QRect frame = window.frameGeometry();
        return Compare(screen, without, frame).pixels > frame.width() * frame.height() / 2 ? frame : QRect();
    }
    const Difference difference = Compare(screen, without, Whole());
    const bool whole = difference.box.width() >= window.width() && difference.box.height() >= window.height();
    return whole && difference.pixels > window.width() * window.height() / 2 ? difference.box : QRect();
}

// The desktop's own screenshot once the screen holds still showing `condition`.
std::optional<Bitmap24> SettledScreen(const std::function<bool(const Bitmap24&)>& condition) {
    std::optional<Bitmap24> last;
    std::optional<Bitmap24> settled;
    WaitUntil(
        [&] {
            Bitmap24 now = DesktopScreenshot();
            if (now.Width() == 0 || !condition(now)) {
                last.reset();
                return false;
            }
            if (last.has_value() && Compare(now, *last, Whole()).pixels == 0) {
                settled = std::move(now);
                return true;
            }
            last = std::move(now);
            return false;
        },
        30000);
    return settled;
}

void StorePermission(const QStringList& permission) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        permission.isEmpty() ? QStringLiteral("DeletePermission") : QStringLiteral("SetPermission"));
    if (permission.isEmpty()) {
        call << QStringLiteral("screenshot") << QStringLiteral("screenshot") << QString();
    } else {
        call << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString()
             << permission;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class DesktopGrab : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OnGnome() || OnKde()) << "run inside tests/desktops/dsession.sh";
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    // The program's window as it starts on a desktop without a notification area: visible.
    std::unique_ptr<MainWindow> Window(platform::Services services) {
        auto window = std::make_unique<MainWindow>(state_, std::move(services));
        window->Initialise();
        window->show();
        window->StartupShowEnded();
        EXPECT_FALSE(window->HasNotificationArea())
            << "this desktop was expected to have no notification area";
        EXPECT_TRUE(window->isVisible());
        return window;
    }

    platform::Services Boxes() {
        return test::ServicesWithBoxes([this](const platform::BoxRecord& box) {
            boxes_.push_back(box.text);
            return false;
        });
    }

    // What a grab asked for as a later start asks (--capture) left in the window.
    bool RequestedGrab(MainWindow& window) {
        bool answered = false;
        QObject::connect(
            &window, &MainWindow::GrabAnswered, &window, [&] { answered = true; }, Qt::SingleShotConnection);
        window.StartRequestedGrab();
        return WaitUntil([&] { return answered && window.isVisible(); }, 60000);
    }

    QTemporaryDir config_;
    AppState state_;
    std::vector<QString> boxes_;
};

// Each round shows a new screen, takes the desktop's screenshot of it without the program's
// window, shows the window, and grabs as --capture does where there is no tray: the window
// steps aside, and the portal's picture must be the screen without it, pixel for pixel.
TEST_F(DesktopGrab, GrabsInARowHoldNeverTheProgramsWindow) {
    auto window = Window(Boxes());
    Noise noise;
    noise.setGeometry(60, 90, 700, 560);
    noise.show();
    // GNOME Shell is where the picture held the window (through Xwayland 1 grab in 20, up to 7
    // in 11 by hand; native, 7 in 30); KWin never showed it, and fewer rounds there and with the
    // native window keep the time of the whole test run down.
    const int kRounds = !OnGnome() ? 5 : Native() ? 10 : 20;
    int holding = 0;
    QElapsedTimer clock;
    for (int round = 1; round <= kRounds; ++round) {
        clock.start();
        window->hide();
        noise.Seed(static_cast<unsigned>(round));
        const std::optional<Bitmap24> reference =
            SettledScreen([&](const Bitmap24& screen) { return ShowsNoise(screen, noise); });
        ASSERT_TRUE(reference.has_value()) << "round " << round << ": the screen never showed the new noise";
        const qint64 settled = clock.elapsed();

        window->show();
        window->raise();
        QRect frame;
        ASSERT_TRUE(WaitUntil([&] {
            frame = ShownWindow(*window, DesktopScreenshot(), *reference);
            return !frame.isEmpty();
        })) << "round "
            << round << ": the window never showed";
        const qint64 shown = clock.elapsed();

        ASSERT_TRUE(RequestedGrab(*window))
            << "round " << round << ": no answer, or the window did not come back";
        std::printf("round %d: new screen in %lld ms, window shown in %lld ms more, grab in %lld ms\n", round,
                    static_cast<long long>(settled), static_cast<long long>(shown - settled),
                    static_cast<long long>(clock.elapsed() - shown));
        ASSERT_TRUE(state_.Image.HasImage()) << "round " << round << ": no picture";
        const Bitmap24& picture = *state_.Image.CapturedImage();
        const Difference onWindow = Compare(picture, *reference, frame);
        const Difference anywhere = Compare(picture, *reference, Whole());
        if (onWindow.pixels != 0) {
            ++holding;
        }
        EXPECT_EQ(anywhere.pixels, 0)
            << "round " << round << ": " << anywhere.pixels << " pixels differ from the "
            << "screen without the window, within " << anywhere.box.x() << "," << anywhere.box.y() << " "
            << anywhere.box.width() << "x" << anywhere.box.height() << "; the window was at " << frame.x()
            << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        for (const QString& box : boxes_) {
            ADD_FAILURE() << "round " << round << ": box " << box.toStdString();
        }
        boxes_.clear();
    }
    std::printf("%d of %d grabs held the program's window\n", holding, kRounds);
    EXPECT_EQ(holding, 0);
}

// GNOME asks once before the first grab of a program outside a sandbox; the answer is kept in
// the permission store, and a kept "no" answers at once.
using GnomePermission = DesktopGrab;

TEST_F(GnomePermission, AStoredRefusalSaysSoAndKeepsThePicture) {
    auto window = Window(Boxes());
    ASSERT_TRUE(RequestedGrab(*window));
    ASSERT_TRUE(state_.Image.HasImage()) << "no first picture";
    ASSERT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
    const std::shared_ptr<const Bitmap24> before = state_.Image.CapturedImage();

    StorePermission({QStringLiteral("no")});
    ASSERT_TRUE(RequestedGrab(*window));
    StorePermission({QStringLiteral("yes")});

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith(QStringLiteral("Le bureau a refusé à Estampor la capture de l'écran")))
        << boxes_[0].toStdString();
    EXPECT_FALSE(boxes_[0].contains(QStringLiteral("installés"))) << "a refusal is no installation problem";
    EXPECT_EQ(state_.Image.CapturedImage(), before) << "the old picture was not kept";
    EXPECT_TRUE(window->isVisible());
}

// With nothing stored, GNOME asks "Allow Applications to Take Screenshots?" in a dialog that
// stays until a person answers (closing the request does not take it down): the grab keeps
// waiting, well past its patience, as long as the question is on the screen. Nothing can
// answer the dialog here, so it stays: this runs last in the session.
TEST_F(GnomePermission, ZAnUnansweredQuestionIsWaitedFor) {
    Noise noise;
    noise.setGeometry(60, 90, 700, 560);
    noise.show();
    const std::optional<Bitmap24> before =
        SettledScreen([&](const Bitmap24& screen) { return ShowsNoise(screen, noise); });
    ASSERT_TRUE(before.has_value());
    StorePermission({});

    constexpr auto kPatience = 2000ms;
    platform::PortalDesktopGrabber grabber(QDBusConnection::sessionBus(), kPatience);
    std::optional<platform::GrabOutcome> outcome;
    ASSERT_TRUE(grabber.Request(Whole(), [&](platform::GrabOutcome o) { outcome = std::move(o); }));
    const auto questionShown = [&] { return Compare(DesktopScreenshot(), *before, Whole()).pixels > 10000; };
    ASSERT_TRUE(WaitUntil(questionShown, 30000)) << "GNOME's question never showed";
    // Three times the grab's patience: still waiting, the question still up.
    EXPECT_FALSE(WaitUntil([&] { return outcome.has_value(); }, 3 * static_cast<int>(kPatience.count())))
        << (outcome ? outcome->error.toStdString() : std::string());
    EXPECT_TRUE(grabber.Pending());
    EXPECT_TRUE(questionShown());
    StorePermission({QStringLiteral("yes")});
}

// KDE's portal answers "cancelled" when its own save of the picture fails, which no person
// did: it saves into the Pictures folder, and fails when there is none. The folder is taken
// away, and given back (or not) when the portal's first answer reaches the grabber, before the
// grabber can act on it: the backend's false cancel then happens exactly when wanted.
class PortalAnswers : public QObject {
  public:
    explicit PortalAnswers(std::function<void()> first) : first_(std::move(first)) {
        EXPECT_TRUE(QDir(Pictures()).removeRecursively());
        qApp->installEventFilter(this);
        since_.start();
    }
    ~PortalAnswers() override {
        qApp->removeEventFilter(this);
        QDir().mkpath(Pictures());
    }
    static QString Pictures() { return qEnvironmentVariable("ESTAMPOR_TEST_PICTURES"); }
    int Count() const { return count_; }

  protected:
    // The portal's answers reach the grabber as queued calls of its slot.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MetaCall ||
            qobject_cast<platform::PortalDesktopGrabber*>(watched) == nullptr) {
            return false;
        }
        std::printf("the portal's answer %d came %lld ms after the grab was asked for\n", count_ + 1,
                    static_cast<long long>(since_.elapsed()));
        if (++count_ == 1 && first_) {
            first_();
        }
        return false;
    }

  private:
    std::function<void()> first_;
    int count_ = 0;
    QElapsedTimer since_;
};

using KdeFalseCancel = DesktopGrab;

TEST_F(KdeFalseCancel, IsAskedAgainAndThePictureArrives) {
    auto window = Window(Boxes());
    // The grab's picture is the screen without the window, which steps aside.
    window->hide();
    const std::optional<Bitmap24> before = SettledScreen([&](const Bitmap24&) { return true; });
    ASSERT_TRUE(before.has_value());
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }));
    {
        PortalAnswers answers([] { QDir().mkpath(PortalAnswers::Pictures()); });
        ASSERT_TRUE(RequestedGrab(*window));
        EXPECT_EQ(answers.Count(), 2) << "a false cancel, then the picture";
    }
    for (const QString& box : boxes_) {
        ADD_FAILURE() << "box: " << box.toStdString();
    }
    ASSERT_TRUE(state_.Image.HasImage()) << "no picture after the second request";
    const Difference difference = Compare(*state_.Image.CapturedImage(), *before, Whole());
    EXPECT_EQ(difference.pixels, 0) << "within " << difference.box.x() << "," << difference.box.y() << " "
                                    << difference.box.width() << "x" << difference.box.height();
}

TEST_F(KdeFalseCancel, TwiceSaysWhatHappenedAndKeepsThePicture) {
    auto window = Window(Boxes());
    ASSERT_TRUE(RequestedGrab(*window));
    ASSERT_TRUE(state_.Image.HasImage()) << "no first picture";
    const std::shared_ptr<const Bitmap24> first = state_.Image.CapturedImage();
    boxes_.clear();
    {
        PortalAnswers answers(nullptr);
        ASSERT_TRUE(RequestedGrab(*window));
        EXPECT_EQ(answers.Count(), 2) << "one more request after the first false cancel, and no third";
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith(QStringLiteral("Le portail de bureau a abandonné la capture deux fois")))
        << boxes_[0].toStdString();
    EXPECT_EQ(state_.Image.CapturedImage(), first) << "the old picture was not kept";
}

} // namespace
} // namespace estampor::test
