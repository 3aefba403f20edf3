// The portal grabber against a screenshot portal of our own, on a private session bus that
// this test starts (and stops) itself: every answer a portal may give, and the silences.

#include "platform/PortalGrabber.h"
#include "tests/portal/FakePortal.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace estampor::platform {
namespace {

using namespace std::chrono_literals;

using fake::Answer;
using fake::FakePortal;
using fake::Pattern;
using fake::PrivateBus;
using fake::WaitUntil;

// Points at the bus that main keeps on its stack, set before the tests run and cleared before that
// bus goes. The fixture only borrows it and must not delete it.
PrivateBus* g_bus = nullptr;

class PortalGrab : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(g_bus, nullptr);
        ASSERT_FALSE(g_bus->Address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(files_.isValid());
        // The connection name must be new for each test, because QtDBus keeps its connections by
        // name and would hand an existing one back: the first test gets client1, the next client2.
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(g_bus->Address(), QStringLiteral("client%1").arg(++clients_)));
        ASSERT_TRUE(client_->isConnected());
    }
    // Our handle goes before the named connection is closed, so the name has to be copied first.
    // The folder still exists here, since files_ is destroyed with the fixture, and it must be
    // empty: each test thereby also checks that a file the portal delivered was removed, even one
    // that could not be read as a picture.
    void TearDown() override {
        const QString name = client_->name();
        client_.reset();
        QDBusConnection::disconnectFromBus(name);
        EXPECT_TRUE(QDir(files_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
            << "a file of the portal was left behind";
    }

    // One request through a fresh grabber; the outcome, or nothing if `done` never ran.
    std::optional<GrabOutcome> Grab(std::chrono::milliseconds patience = 5s, int* calls = nullptr) {
        PortalGrabber grabber(*client_, patience);
        std::optional<GrabOutcome> outcome;
        int doneCalls = 0;
        const bool accepted = grabber.Request(QRect(0, 0, 64, 48), [&](GrabOutcome o) {
            ++doneCalls;
            outcome = std::move(o);
        });
        EXPECT_TRUE(accepted);
        // The limit must outlast the grabber's patience, because a silent portal yields its
        // outcome only once that patience has run out.
        EXPECT_TRUE(WaitUntil([&] { return doneCalls > 0; }, 10000)) << "no outcome";
        // An answer must come once: let any stray second one arrive.
        WaitUntil([] { return false; }, 100);
        EXPECT_EQ(doneCalls, 1);
        EXPECT_FALSE(grabber.Pending());
        if (calls != nullptr) {
            *calls = doneCalls;
        }
        return outcome;
    }

    // The file need not exist: the missing-file case asks for a URI that leads nowhere.
    QString FileUri(const QString& name) const {
        return QUrl::fromLocalFile(files_.filePath(name)).toString();
    }

    // Static because gtest builds a new fixture object for each test; a plain member would start
    // from 0 again and reuse the name client1.
    static inline int clients_ = 0;
    std::unique_ptr<QDBusConnection> client_;
    QTemporaryDir files_;
};

TEST_F(PortalGrab, APictureFileBecomesTheGrabPixelForPixelAndIsRemoved) {
    // The second argument decides whether the portal has the Screenshot interface; the test of
    // missing portals passes false.
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    const QImage written = Pattern(37, 23);
    // Both orders of answer and request reply, and a portal that picks its own request path.
    struct Case {
        const char* name;
        // With BeforeReply the answer is sent before the method call returns, so a grabber that
        // began to listen only after the reply would miss it.
        Answer::When when;
        // True when the portal answers on a path other than the one that can be foreseen from the
        // token; the grabber must then follow the path given in the reply.
        bool ownPath;
    };
    for (const Case& c : {Case{"after reply", Answer::When::AfterReply, false},
                          Case{"before reply", Answer::When::BeforeReply, false},
                          Case{"own request path", Answer::When::AfterReply, true}}) {
        SCOPED_TRACE(c.name);
        // Written again in each round, because a successful grab removes the file, as the end of
        // the loop checks.
        ASSERT_TRUE(written.save(files_.filePath(QStringLiteral("out.png"))));
        portal.Screenshot()->answer = {
            c.when, 0, {{QStringLiteral("uri"), FileUri(QStringLiteral("out.png"))}}, c.ownPath};
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, GrabOutcome::Kind::Picture) << outcome->error.toStdString();
        const Bitmap24& picture = outcome->picture;
        ASSERT_EQ(picture.Width(), 37);
        ASSERT_EQ(picture.Height(), 23);
        // 37 pixels of 3 bytes take 111 bytes, and rows are padded to a multiple of 4, hence 112.
        // A width such as 36 (108 bytes) would need no padding and leave this untested.
        EXPECT_EQ(picture.Stride(), 112u);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb want = written.pixel(x, y);
                // Pixels lie as blue, green, red with no fourth byte, so pixel x starts at 3 * x.
                // Comparing Row(y) with line y of the image also catches a picture turned upside
                // down.
                const std::uint8_t* p = picture.Row(y) + 3 * x;
                ASSERT_EQ(p[0], qBlue(want)) << x << "," << y;
                ASSERT_EQ(p[1], qGreen(want)) << x << "," << y;
                ASSERT_EQ(p[2], qRed(want)) << x << "," << y;
            }
        }
        EXPECT_FALSE(QFile::exists(files_.filePath(QStringLiteral("out.png"))));
    }
    // What was asked: the whole screen without a selection, under a token of ours.
    ASSERT_EQ(portal.Screenshot()->calls.size(), 3u);
    // The portal records one map of options per request, and the three rounds above made three, so
    // indexes 0 and 1 exist.
    const QVariantMap& options = portal.Screenshot()->calls[0];
    EXPECT_EQ(options.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(options.value(QStringLiteral("handle_token")).toString().isEmpty());
    // Each round had its own grabber on the same connection, so tokens must differ between
    // grabbers and not merely within one; equal tokens would lead to the same request path.
    EXPECT_NE(options.value(QStringLiteral("handle_token")),
              portal.Screenshot()->calls[1].value(QStringLiteral("handle_token")));
}

TEST_F(PortalGrab, EveryAnswerThatIsNotAPictureGivesItsOutcomeAndNoPicture) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    QByteArray png;
    {
        QFile sample(files_.filePath(QStringLiteral("whole.png")));
        // Saving opens the closed file by itself, so it is closed again to flush the data before
        // it is reopened for reading. The bytes stay in `png` and the file is removed, or TearDown
        // would find it.
        ASSERT_TRUE(Pattern(200, 150).save(&sample, "PNG"));
        sample.close();
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        png = sample.readAll();
        sample.close();
        sample.remove();
    }
    struct Case {
        const char* name;
        // The code in the portal's answer: 0 is success, 1 a cancellation by the user, and other
        // values a failure. Several cases use 0 with an unusable result, so the code alone must
        // not be taken for a picture.
        uint response;
        QString uri;
        QByteArray content; // written at the URI's file first when not empty
        GrabOutcome::Kind kind;
        const char* errorHas;
    };
    // The truncated case keeps the first half of a real PNG: its header is intact, so the damage
    // shows only when the pixels are decoded. The folder case is a local path that exists but must
    // be neither read as a picture nor removed.
    const std::vector<Case> cases = {
        {"cancelled by the user", 1, {}, {}, GrabOutcome::Kind::Cancelled, ""},
        {"failed", 2, {}, {}, GrabOutcome::Kind::Failed, "xdg-desktop-portal"},
        {"unknown response", 7, {}, {}, GrabOutcome::Kind::Failed, "réponse 7"},
        {"no uri", 0, {}, {}, GrabOutcome::Kind::Failed, "image lisible"},
        {"not a local file",
         0,
         "https://example.org/out.png",
         {},
         GrabOutcome::Kind::Failed,
         "https://example.org"},
        {"missing file", 0, FileUri("absent.png"), {}, GrabOutcome::Kind::Failed, "absent.png"},
        {"a folder",
         0,
         QUrl::fromLocalFile(QDir::tempPath()).toString(),
         {},
         GrabOutcome::Kind::Failed,
         "image lisible"},
        {"not a picture", 0, FileUri("text.png"), "hello, not a picture\n", GrabOutcome::Kind::Failed,
         "image lisible"},
        {"a truncated picture", 0, FileUri("half.png"), png.left(png.size() / 2), GrabOutcome::Kind::Failed,
         "image lisible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.isEmpty()) {
            // The file object ends with this block, which closes and flushes it before the grabber
            // is asked to read it.
            QFile file(QUrl(c.uri).toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        QVariantMap results;
        // Without a URI the key itself is left out of the results, rather than being sent with an
        // empty value.
        if (!c.uri.isEmpty()) {
            results.insert(QStringLiteral("uri"), c.uri);
        }
        portal.Screenshot()->answer = {Answer::When::AfterReply, c.response, results, false};
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.kind) << outcome->error.toStdString();
        EXPECT_TRUE(outcome->picture.Empty()) << "a picture came with a refusal";
        // The messages are French with accents, so the expected piece is decoded as UTF-8;
        // "réponse 7" would not match byte by byte.
        EXPECT_TRUE(outcome->error.contains(QString::fromUtf8(c.errorHas))) << outcome->error.toStdString();
        if (c.kind == GrabOutcome::Kind::Failed) {
            EXPECT_FALSE(outcome->error.isEmpty());
        }
        // A file that proved not to be a picture must be removed just like a good one. Cases
        // without content created nothing to look for.
        if (!c.content.isEmpty()) {
            EXPECT_FALSE(QFile::exists(QUrl(c.uri).toLocalFile())) << "the portal's file stayed";
        }
    }
    EXPECT_TRUE(QDir::temp().exists()) << "a folder given as the picture was removed";
}

TEST_F(PortalGrab, AMissingOrSilentPortalIsAFailureThatNamesWhatIsMissing) {
    {
        // Nobody owns the portal's name.
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        // The user must learn which package to install, so the message is held to naming it and
        // not only to reporting a failure.
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("paquet xdg-desktop-portal")))
            << outcome->error.toStdString();
    }
    {
        // A portal without the Screenshot interface (no backend for this desktop).
        FakePortal portal(g_bus->Address(), false);
        ASSERT_TRUE(portal.Registered());
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("n'offre pas la capture")))
            << outcome->error.toStdString();
        // The closing dash matters: it begins the name of a desktop's backend package, whereas the
        // portal's own package is named without it.
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("xdg-desktop-portal-")))
            << outcome->error.toStdString();
    }
    {
        // A portal that takes the request and never answers it.
        FakePortal portal(g_bus->Address(), true);
        // The portal of the previous block is destroyed at its closing brace, which frees the bus
        // name for this one.
        ASSERT_TRUE(portal.Registered());
        portal.Screenshot()->answer = {Answer::When::Never, 0, {}, false};
        QElapsedTimer clock;
        clock.start();
        // A short patience keeps the test quick; with the default the silence would last 5 s.
        const std::optional<GrabOutcome> outcome = Grab(300ms);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("n'a pas répondu")))
            << outcome->error.toStdString();
        EXPECT_GE(clock.elapsed(), 300) << "gave up before its patience ran out";
    }
}

TEST_F(PortalGrab, ASecondRequestWhilePendingIsRefusedAndADestroyedGrabberNeverAnswers) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // A cancellation needs no picture file, and this test counts only how often the callbacks run.
    portal.Screenshot()->answer = {Answer::When::AfterReply, 1, {}, false};
    {
        PortalGrabber grabber(*client_, 5s);
        int first = 0;
        int second = 0;
        ASSERT_TRUE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++first; }));
        // The test has not turned the event loop since the request, so the answer is still to come
        // and the second request meets a busy grabber.
        EXPECT_TRUE(grabber.Pending());
        EXPECT_FALSE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++second; }));
        ASSERT_TRUE(WaitUntil([&] { return first > 0; }));
        WaitUntil([] { return false; }, 100);
        EXPECT_EQ(first, 1);
        // Refusal is told by the return value alone: the callback of a refused request must not
        // run. The counter is still 0 here, so the next request can use it again.
        EXPECT_EQ(second, 0);
        EXPECT_EQ(portal.Screenshot()->calls.size(), 1u) << "the refused request reached the portal";
        // Answered: the next one is taken.
        EXPECT_TRUE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++second; }));
        ASSERT_TRUE(WaitUntil([&] { return second > 0; }));
    }
    {
        int calls = 0;
        // Earlier requests are already recorded, so the new one is recognised by the count growing
        // by one.
        const std::size_t before = portal.Screenshot()->calls.size();
        // Held by pointer so that it can be destroyed while its request is still under way.
        auto grabber = std::make_unique<PortalGrabber>(*client_, 5s);
        ASSERT_TRUE(grabber->Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++calls; }));
        grabber.reset();
        // The call still reaches the portal, whose answer finds the grabber gone.
        ASSERT_TRUE(WaitUntil([&] { return portal.Screenshot()->calls.size() == before + 1; }));
        WaitUntil([] { return false; }, 300);
        EXPECT_EQ(calls, 0);
    }
}

TEST(WaylandSession, AWaylandDisplayOrSessionTypeMeansWaylandEvenUnderXwayland) {
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The end of the test relies on that difference to restore both exactly.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    struct Case {
        const char* waylandDisplay; // nullptr: unset
        const char* sessionType;
        bool wayland;
    };
    // A filled WAYLAND_DISPLAY decides by itself, even against a session type of x11. An empty one
    // counts as unset and leaves the decision to the session type, where only "wayland" says yes
    // among the values tried.
    const Case cases[] = {
        {nullptr, nullptr, false}, {"wayland-0", nullptr, true}, {nullptr, "wayland", true},
        {nullptr, "x11", false},   {"", "x11", false},           {"wayland-1", "x11", true},
        {"", "tty", false},
    };
    for (const Case& c : cases) {
        c.waylandDisplay ? qputenv("WAYLAND_DISPLAY", c.waylandDisplay) : qunsetenv("WAYLAND_DISPLAY");
        c.sessionType ? qputenv("XDG_SESSION_TYPE", c.sessionType) : qunsetenv("XDG_SESSION_TYPE");
        EXPECT_EQ(IsWaylandSession(), c.wayland) << (c.waylandDisplay ? c.waylandDisplay : "(unset)") << " / "
                                                 << (c.sessionType ? c.sessionType : "(unset)");
    }
    display.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", display);
    type.isNull() ? qunsetenv("XDG_SESSION_TYPE") : qputenv("XDG_SESSION_TYPE", type);
}

} // namespace
} // namespace estampor::platform

// The application object comes first and outlives the bus, because D-Bus answers are delivered
// through its event loop. The status is kept in a variable so that the bus is stopped at the end
// of the inner block, before main returns, and g_bus is cleared while the bus still exists.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    int status = 0;
    {
        estampor::fake::PrivateBus bus;
        estampor::platform::g_bus = &bus;
        status = RUN_ALL_TESTS();
        estampor::platform::g_bus = nullptr;
    }
    return status;
}
