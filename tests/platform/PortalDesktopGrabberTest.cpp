// The portal grabber against a screenshot portal of our own, on a private session bus that
// this test starts (and stops) itself: every answer a portal may give, and the silences.

#include "platform/PortalDesktopGrabber.h"
#include "tests/platform/FakePortal.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace estampor::platform {
namespace {

using namespace std::chrono_literals;

using test::Answer;
using test::FakePortal;
using test::Pattern;
using test::PermissionStore;
using test::PrivateBus;
using test::WaitUntil;

// Points at the bus on main's stack and is null outside the test run.
PrivateBus* g_bus = nullptr;

// Encodes in memory so that the fake portal can write the file at the moment it is called.
QByteArray PngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Waits until a file stamped now counts as made after this moment.
void WaitForTheClockToPass(const QString& path) {
    // File systems stamp files with the coarse clock, which moves in ticks. A file made just
    // before a request could otherwise carry the same time as one made for it.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    ASSERT_TRUE(WaitUntil([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Seconds decide first and nanoseconds only on a tie: 11 s 5 ns is later than 10 s 900 ns,
        // though its nanoseconds are fewer.
        return now.tv_sec > st.st_ctim.tv_sec ||
               (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
    }));
}

// Gives each test a bus connection and a folder of its own. Most tests set the fake portal's
// answer and then call Grab, which checks that exactly one outcome comes.
class PortalGrab : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(g_bus, nullptr);
        ASSERT_FALSE(g_bus->Address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(files_.isValid());
        // Qt keeps connections by name for the whole process, so a name used twice would give back
        // the earlier connection. The counter makes client1, client2 and so on.
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(g_bus->Address(), QStringLiteral("client%1").arg(++clients_)));
        ASSERT_TRUE(client_->isConnected());
    }
    void TearDown() override {
        // The name is read while the connection object still exists. The object goes before
        // disconnectFromBus, because Qt closes a connection only once the last reference to it is
        // dropped.
        const QString name = client_->name();
        client_.reset();
        QDBusConnection::disconnectFromBus(name);
        // Catches a picture the grabber read but didn't remove, and also obliges tests to clear
        // away what it rightly left.
        EXPECT_TRUE(QDir(files_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
            << "a file of the portal was left behind";
    }

    // One request through a fresh grabber; the outcome, or nothing if `done` never ran.
    std::optional<GrabOutcome> Grab(std::chrono::milliseconds patience = 5s, int* calls = nullptr,
                                    QRect desktop = QRect(0, 0, 64, 48)) {
        // A new grabber for each call, so no pending request or earlier cancel carries over from
        // one table row to the next.
        PortalDesktopGrabber grabber(*client_, patience, quickCancel_);
        std::optional<GrabOutcome> outcome;
        int doneCalls = 0;
        const bool accepted = grabber.Request(desktop, [&](GrabOutcome o) {
            ++doneCalls;
            outcome = std::move(o);
        });
        EXPECT_TRUE(accepted);
        // The guard of 10 s is twice the default patience, so a silent portal shows up as a failed
        // outcome and not as a missing one.
        EXPECT_TRUE(WaitUntil([&] { return doneCalls > 0; }, 10000)) << "no outcome";
        // An answer must come once: let any stray second one arrive.
        WaitUntil([] { return false; }, 100);
        EXPECT_EQ(doneCalls, 1);
        // Once the outcome is delivered the grabber must be free for another request.
        EXPECT_FALSE(grabber.Pending());
        if (calls != nullptr) {
            *calls = doneCalls;
        }
        return outcome;
    }

    QString FileUri(const QString& name) const {
        return QUrl::fromLocalFile(files_.filePath(name)).toString();
    }

    // Every cancel counts as a person's unless a test says otherwise.
    std::chrono::milliseconds quickCancel_ = 0ms;
    // Static because googletest builds a new fixture object for each test, and the names must
    // differ across all of them.
    static inline int clients_ = 0;
    std::unique_ptr<QDBusConnection> client_;
    QTemporaryDir files_;
};

// Covers the successful grab: pixels, row layout, removal of the file and the options sent to the
// portal.
TEST_F(PortalGrab, APictureFileBecomesTheGrabPixelForPixelAndIsRemoved) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // Odd sizes, so that row padding and swapped dimensions show.
    const QImage written = Pattern(37, 23);
    // Both orders of answer and request reply, and a portal that picks its own request path.
    struct Case {
        const char* name;
        Answer::When when;
        bool ownPath;
    };
    // "Before reply" sends the answer ahead of the call's own reply, so the grabber must be
    // listening before it knows the path from that reply. With "own request path" the answer comes
    // on a path that only the reply tells, so it has to follow that one too.
    for (const Case& c : {Case{"after reply", Answer::When::AfterReply, false},
                          Case{"before reply", Answer::When::BeforeReply, false},
                          Case{"own request path", Answer::When::AfterReply, true}}) {
        SCOPED_TRACE(c.name);
        portal.Screenshot()->answer = {c.when,
                                       0,
                                       {{QStringLiteral("uri"), FileUri(QStringLiteral("out.png"))}},
                                       c.ownPath,
                                       files_.filePath(QStringLiteral("out.png")),
                                       PngOf(written)};
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, GrabOutcome::Kind::Picture) << outcome->error.toStdString();
        const Bitmap24& picture = outcome->picture;
        ASSERT_EQ(picture.Width(), 37);
        ASSERT_EQ(picture.Height(), 23);
        // 37 x 3 = 111 bytes, rounded up to a multiple of four.
        EXPECT_EQ(picture.Stride(), 112u);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb want = written.pixel(x, y);
                const std::uint8_t* p = picture.Row(y) + 3 * x;
                // Blue, green, red in memory; comparing channel by channel shows a swapped order
                // at once.
                ASSERT_EQ(p[0], qBlue(want)) << x << "," << y;
                ASSERT_EQ(p[1], qGreen(want)) << x << "," << y;
                ASSERT_EQ(p[2], qRed(want)) << x << "," << y;
            }
        }
        // The portal wrote this file for the request, so the grabber removes it after reading.
        EXPECT_FALSE(QFile::exists(files_.filePath(QStringLiteral("out.png"))));
    }
    // What was asked: the whole screen without a selection, under a token of ours.
    ASSERT_EQ(portal.Screenshot()->calls.size(), 3u);
    const QVariantMap& options = portal.Screenshot()->calls[0];
    EXPECT_EQ(options.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(options.value(QStringLiteral("handle_token")).toString().isEmpty());
    // A token reused by the next request could let an answer to the first pass for an answer to
    // the second.
    EXPECT_NE(options.value(QStringLiteral("handle_token")),
              portal.Screenshot()->calls[1].value(QStringLiteral("handle_token")));
}

// Goes through refusals, bad addresses and unreadable files. Each row must give its kind of
// outcome, an empty picture and a message that names the cause.
TEST_F(PortalGrab, EveryAnswerThatIsNotAPictureGivesItsOutcomeAndNoPicture) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    QByteArray png;
    {
        QFile sample(files_.filePath(QStringLiteral("whole.png")));
        // Saving opens the closed file for writing, so it is closed and opened again before its
        // bytes are read back.
        ASSERT_TRUE(Pattern(200, 150).save(&sample, "PNG"));
        sample.close();
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        png = sample.readAll();
        sample.close();
        // Must be gone before the rows run, since TearDown accepts no leftover file.
        sample.remove();
    }
    struct Case {
        const char* name;
        uint response;
        QString uri;
        QByteArray content; // written at the URI's file first when not empty
        GrabOutcome::Kind kind;
        // A fragment of the message, so the wording around it can change without breaking the
        // test.
        const char* errorHas;
    };
    // 1 is a cancel and 2 a failure; 7 is no known response and must appear by number in the
    // message. The halved PNG keeps its signature and header, so looking at the start of the file
    // alone would take it for a picture.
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
        QVariantMap results;
        // Without this entry a response of 0, which means success, carries no picture address at
        // all.
        if (!c.uri.isEmpty()) {
            results.insert(QStringLiteral("uri"), c.uri);
        }
        // The fake writes a file only for rows with content. The "missing file" and "a folder"
        // rows thus find the disk just as it was.
        portal.Screenshot()->answer = {Answer::When::AfterReply,
                                       c.response,
                                       results,
                                       false,
                                       c.content.isEmpty() ? QString() : QUrl(c.uri).toLocalFile(),
                                       c.content};
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.kind) << outcome->error.toStdString();
        // The picture has to be empty even where half of it could have been decoded.
        EXPECT_TRUE(outcome->picture.Empty()) << "a picture came with a refusal";
        EXPECT_TRUE(outcome->error.contains(QString::fromUtf8(c.errorHas))) << outcome->error.toStdString();
        if (c.kind == GrabOutcome::Kind::Failed) {
            EXPECT_FALSE(outcome->error.isEmpty());
        }
        // Only a file read as the picture is removed: this one may be anything at all.
        if (!c.content.isEmpty()) {
            EXPECT_TRUE(QFile::remove(QUrl(c.uri).toLocalFile())) << "a file that is no picture was removed";
        }
    }
    // The folder row names the system's temporary folder itself, so a grabber that removes
    // whatever it is given would show here.
    EXPECT_TRUE(QDir::temp().exists()) << "a folder given as the picture was removed";
}

// KDE's portal answers "cancelled" when its own read of the compositor's picture fails, at once
// and with nothing on the screen that a person could have cancelled: such a cancel is asked once
// more, and a second one says what happened.
TEST_F(PortalGrab, ACancelNoPersonCouldHaveGivenIsAskedOnceMore) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    const QImage written = Pattern(9, 5);
    // Builds the answer of a working portal anew each time it is called.
    const auto picture = [&] {
        return Answer{Answer::When::AfterReply,
                      0,
                      {{QStringLiteral("uri"), FileUri(QStringLiteral("again.png"))}},
                      false,
                      files_.filePath(QStringLiteral("again.png")),
                      PngOf(written)};
    };
    const Answer cancel{Answer::When::AfterReply, 1};
    struct Case {
        const char* name;
        // A cancel that comes sooner than this counts as no person's. With 10 s every cancel in
        // this test is quick, with 0 ms none is.
        std::chrono::milliseconds quickCancel;
        std::deque<Answer> answers;
        GrabOutcome::Kind kind;
        std::size_t calls;
        const char* errorHas;
    };
    // A first quick cancel is hidden from the caller: the outcome is the second answer's, whether
    // picture or failure. A person's cancel is final after one call.
    const std::vector<Case> cases = {
        {"quick cancel, then the picture", 10s, {cancel, picture()}, GrabOutcome::Kind::Picture, 2, ""},
        {"quick cancel twice", 10s, {cancel, cancel}, GrabOutcome::Kind::Failed, 2, "deux fois"},
        {"a person's cancel", 0ms, {cancel}, GrabOutcome::Kind::Cancelled, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The portal serves all the rows, so the list is emptied to make the count below that of
        // this row alone.
        portal.Screenshot()->calls.clear();
        // Used up from the front, one per call; only then does the portal fall back on `answer`.
        portal.Screenshot()->queued = c.answers;
        portal.Screenshot()->answer = cancel; // a third call would be cancelled too
        quickCancel_ = c.quickCancel;
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.kind) << outcome->error.toStdString();
        // Counting calls shows that the grabber asks again exactly once: a loop of retries would
        // go beyond two.
        EXPECT_EQ(portal.Screenshot()->calls.size(), c.calls);
        EXPECT_TRUE(outcome->error.contains(QString::fromUtf8(c.errorHas))) << outcome->error.toStdString();
        if (c.kind == GrabOutcome::Kind::Picture) {
            EXPECT_EQ(outcome->picture.Width(), 9);
            EXPECT_EQ(outcome->picture.Height(), 5);
        }
        // Only rows with two calls have a second entry to compare.
        if (c.calls == 2) {
            EXPECT_NE(portal.Screenshot()->calls[0].value(QStringLiteral("handle_token")),
                      portal.Screenshot()->calls[1].value(QStringLiteral("handle_token")))
                << "the second request must be a request of its own";
        }
    }
}

// GNOME answers "other" (2) at once once a person has refused the grab, as for a failure: the
// desktop's permission store tells a kept refusal, which gets words of its own.
TEST_F(PortalGrab, ARefusalKeptByTheDesktopIsToldApartFromAFailure) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // The same response in every row, so only the content of the permission store can make the
    // outcomes differ.
    portal.Screenshot()->answer = {Answer::When::AfterReply, 2};
    struct Case {
        const char* name;
        QMap<QString, QStringList> stored; // empty: no entry, the store answers "not found"
        bool refused;
    };
    // A "no" counts under the entry for unsandboxed programs or under this program's own id. One
    // under another program's id says nothing about this one.
    const std::vector<Case> cases = {
        {"refused for every unsandboxed program", {{QString(), {QStringLiteral("no")}}}, true},
        {"refused for this program's id",
         {{QStringLiteral("ca.valmontin.Estampor"), {QStringLiteral("no")}}},
         true},
        {"allowed, so the grab failed", {{QString(), {QStringLiteral("yes")}}}, false},
        {"another program refused", {{QStringLiteral("org.example.Other"), {QStringLiteral("no")}}}, false},
        {"nothing stored", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one row and gives up its name at the end, so that the next row's store can
        // take it.
        PermissionStore store(g_bus->Address(), c.stored);
        ASSERT_TRUE(store.Registered());
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        // A kept refusal is still a failure to the caller; only its words differ.
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        // Checked both ways: the refusal text must be there when refused and must be absent
        // otherwise.
        EXPECT_EQ(outcome->error.contains(QStringLiteral("Le bureau a refusé")), c.refused)
            << outcome->error.toStdString();
        // A refusal sends nobody to install anything.
        EXPECT_EQ(outcome->error.contains(QStringLiteral("installés")), !c.refused)
            << outcome->error.toStdString();
    }
}

// Anyone on the bus can see the request's path and answer it first: the answer counts only
// from the portal that took the call, and what another answer names is never touched.
TEST_F(PortalGrab, AnAnswerFromAnyoneButThePortalIsIgnoredAndTouchesNothing) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // A connection of its own has its own unique name on the bus. That sender name is what tells
    // its signals from the portal's.
    QDBusConnection spoofer = QDBusConnection::connectToBus(g_bus->Address(), QStringLiteral("spoofer"));
    ASSERT_TRUE(spoofer.isConnected());
    // Two files that belong to somebody: one is no picture, the other a perfectly readable one.
    // Neither may be read as the grab or removed.
    const QString notes = files_.filePath(QStringLiteral("notes.md"));
    const QString holiday = files_.filePath(QStringLiteral("vacances.png"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# à garder\n");
    }
    ASSERT_TRUE(Pattern(50, 40).save(holiday));
    // 37 x 23 against the 50 x 40 of the other picture, so the size of the outcome tells which
    // file was read.
    const QImage real = Pattern(37, 23);
    struct Case {
        const char* name;
        QString spoofedFile;
        Answer::When portalAnswers;
        GrabOutcome::Kind kind;
    };
    // In the first row only the false answer comes, so the request has to run out of patience. In
    // the second both come, and the portal's own must win although the false one arrived first.
    for (const Case& c :
         {Case{"a document, the portal silent", notes, Answer::When::Never, GrabOutcome::Kind::Failed},
          Case{"a picture, then the portal's own", holiday, Answer::When::AfterReply,
               GrabOutcome::Kind::Picture}}) {
        SCOPED_TRACE(c.name);
        Answer answer{c.portalAnswers,
                      0,
                      {{QStringLiteral("uri"), FileUri(QStringLiteral("out.png"))}},
                      false,
                      files_.filePath(QStringLiteral("out.png")),
                      PngOf(real)};
        // Set after construction, because Answer's constructor takes no spoofer.
        answer.spoofer = &spoofer;
        answer.spoofResults = {{QStringLiteral("uri"), QUrl::fromLocalFile(c.spoofedFile).toString()}};
        portal.Screenshot()->answer = answer;
        // The silent row waits for its patience to run out, so it gets a shorter one than the
        // usual 5 s.
        const std::optional<GrabOutcome> outcome = Grab(c.portalAnswers == Answer::When::Never ? 1500ms : 5s);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, c.kind) << outcome->error.toStdString();
        if (c.kind == GrabOutcome::Kind::Picture) {
            EXPECT_EQ(outcome->picture.Width(), 37);
            EXPECT_EQ(outcome->picture.Height(), 23);
        } else {
            // The timeout message proves that the false answer was ignored: had it been taken, the
            // outcome would speak of an unreadable image.
            EXPECT_TRUE(outcome->error.contains(QStringLiteral("n'a pas répondu")))
                << outcome->error.toStdString();
            // The fake wrote its file when called, though it never answered. Nobody told the
            // grabber of that file, so it is still there.
            EXPECT_TRUE(QFile::remove(files_.filePath(QStringLiteral("out.png"))));
        }
    }
    QFile kept(notes);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The content is compared as well, since a file emptied or written over would still exist.
    EXPECT_EQ(kept.readAll(), "# à garder\n");
    kept.close();
    EXPECT_EQ(QImage(holiday).size(), QSize(50, 40));
    EXPECT_TRUE(QFile::remove(notes));
    EXPECT_TRUE(QFile::remove(holiday));
    QDBusConnection::disconnectFromBus(spoofer.name());
}

// Even the portal's own answer removes nothing but the picture file it made for this request.
TEST_F(PortalGrab, OnlyAPictureFileMadeForTheRequestIsRemoved) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // A real picture, but older than the request: it may be read and must not be removed.
    const QString older = files_.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Pattern(30, 20).save(older));
    const QString target = files_.filePath(QStringLiteral("cible.png"));
    ASSERT_TRUE(Pattern(30, 20).save(target));
    const QString link = files_.filePath(QStringLiteral("lien.png"));
    // Following the link would read, and perhaps remove, a file the portal didn't name.
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = files_.filePath(QStringLiteral("tube.png"));
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a grabber that
    // just opened the path would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = files_.filePath(QStringLiteral("enorme.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Starts with a complete PNG, so the content looks right and only the size of the file can
        // be the reason to refuse it.
        file.write(PngOf(Pattern(30, 20)));
        // 4 x 2^30 = 4,294,967,296 bytes. The 64-bit type is needed, as the shift would overflow
        // an int.
        ASSERT_TRUE(file.resize(std::int64_t{4} << 30)); // sparse: takes no room
    }
    // This file is the last one made, so once the clock has passed it the older picture too is
    // clearly from before the request.
    WaitForTheClockToPass(huge);
    struct Case {
        const char* name;
        QString path;
        GrabOutcome::Kind kind;
    };
    // The first row still yields a picture, since age bars only the removal. The other three must
    // fail without the file being read as an image.
    for (const Case& c : {Case{"a picture made before the request", older, GrabOutcome::Kind::Picture},
                          Case{"a link to a picture", link, GrabOutcome::Kind::Failed},
                          Case{"a FIFO", fifo, GrabOutcome::Kind::Failed},
                          Case{"a file of 4 GB", huge, GrabOutcome::Kind::Failed}}) {
        SCOPED_TRACE(c.name);
        // No file to write is given, so the portal only names what is already on the disk.
        portal.Screenshot()->answer = {Answer::When::AfterReply,
                                       0,
                                       {{QStringLiteral("uri"), QUrl::fromLocalFile(c.path).toString()}},
                                       false};
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.kind) << outcome->error.toStdString();
        // exists() follows links, so a link counts through isSymLink() even if its target were
        // gone.
        EXPECT_TRUE(QFileInfo(c.path).exists() || QFileInfo(c.path).isSymLink()) << "removed";
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The link may survive while its target is lost, so the target is checked by reading it.
    EXPECT_EQ(QImage(target).size(), QSize(30, 20));
    for (const QString& path : {older, target, link, fifo, huge}) {
        EXPECT_TRUE(QFile::remove(path)) << path.toStdString();
    }
}

// Qt refuses pictures over 128 MiB by default, less than a large desktop's grab; a picture far
// beyond the desktop is refused with the reason.
TEST_F(PortalGrab, APictureIsBoundByTheDesktopsSizeNotByQtsDefault) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // 8200 x 4200 x 4 = 137,760,000 bytes, just above 128 MiB, which is 134,217,728.
    QImage large(8200, 4200, QImage::Format_RGB32);
    large.fill(qRgb(10, 200, 30));
    // Marks the very last pixel, so a picture cut short or shifted doesn't pass.
    large.setPixel(8199, 4199, qRgb(1, 2, 3));
    const QString out = files_.filePath(QStringLiteral("out.png"));
    portal.Screenshot()->answer = {Answer::When::AfterReply,
                                   0,
                                   {{QStringLiteral("uri"), FileUri(QStringLiteral("out.png"))}},
                                   false,
                                   out,
                                   PngOf(large)};
    // Frees those 137 MB before the grab needs as much again for its own decoding.
    large = QImage();
    {
        // The desktop is as large as the picture, so the limit must let it through. The patience
        // is longer because there is much more to write and decode.
        const std::optional<GrabOutcome> outcome = Grab(30s, nullptr, QRect(0, 0, 8200, 4200));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, GrabOutcome::Kind::Picture) << outcome->error.toStdString();
        EXPECT_EQ(outcome->picture.Width(), 8200);
        EXPECT_EQ(outcome->picture.Height(), 4200);
        const std::uint8_t* last = outcome->picture.Row(4199) + 3 * 8199;
        // The pixel was set as red 1, green 2, blue 3 and is stored blue first.
        EXPECT_EQ((std::array{last[0], last[1], last[2]}), (std::array<std::uint8_t, 3>{3, 2, 1}));
        EXPECT_FALSE(QFile::exists(out));
    }
    {
        // The portal writes the file again on this call, so the same picture now meets a desktop
        // of 1024 x 768.
        const std::optional<GrabOutcome> outcome = Grab(30s, nullptr, QRect(0, 0, 1024, 768));
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        // Both sizes have to be named, so that the reader sees what was compared.
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("8200 × 4200"))) << outcome->error.toStdString();
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("1024 × 768"))) << outcome->error.toStdString();
        // A refused picture stays where the portal put it, so the test clears it away.
        EXPECT_TRUE(QFile::remove(out));
    }
}

// Three ways to get no answer, each with a message of its own: nobody on the bus, a portal that
// can't take screenshots, and one that stays silent.
TEST_F(PortalGrab, AMissingOrSilentPortalIsAFailureThatNamesWhatIsMissing) {
    {
        // Nobody owns the portal's name.
        const std::optional<GrabOutcome> outcome = Grab();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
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
        // The hyphen at the end asks for the name of a desktop's backend, not just the general
        // package.
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("xdg-desktop-portal-")))
            << outcome->error.toStdString();
    }
    {
        // A portal that takes the request and never answers it.
        FakePortal portal(g_bus->Address(), true);
        ASSERT_TRUE(portal.Registered());
        portal.Screenshot()->answer = {Answer::When::Never, 0, {}, false};
        QElapsedTimer clock;
        clock.start();
        const std::optional<GrabOutcome> outcome = Grab(300ms);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
        EXPECT_TRUE(outcome->error.contains(QStringLiteral("n'a pas répondu")))
            << outcome->error.toStdString();
        // A lower bound only: a slow machine may take longer, but failing early would cut off a
        // portal that is still at work.
        EXPECT_GE(clock.elapsed(), 300) << "gave up before its patience ran out";
    }
}

// GNOME's portal asks the person first, and its question stays on the screen until answered:
// while the permission store holds no answer, a silent portal is a person reading it. A stored
// answer, another desktop or no store at all make the silence the portal's fault.
TEST_F(PortalGrab, ASilenceIsWaitedOutOnlyWhileGnomesQuestionIsUnanswered) {
    // One silent portal serves all the rows; what varies is the desktop's name and what the
    // permission store holds.
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    portal.Screenshot()->answer = {Answer::When::Never, 0, {}, false};
    // Kept to put the variable back at the end, since later tests run in the same process.
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    constexpr auto kPatience = 200ms;
    struct Case {
        const char* name;
        const char* desktop;
        // An empty map is a store that knows no answer; nullopt is a bus without any store. On
        // GNOME the first means waiting and the second a failure.
        std::optional<QMap<QString, QStringList>> stored; // nullopt: no store on the bus
        bool waits;
    };
    // Waiting needs both GNOME and a store that holds no answer for this program. An answer given
    // to another program doesn't count, so the question may still be open.
    const std::vector<Case> cases = {
        {"GNOME, nothing stored: the question is up", "ubuntu:GNOME", QMap<QString, QStringList>{}, true},
        {"GNOME, another program answered", "GNOME",
         QMap<QString, QStringList>{{QStringLiteral("org.example.Other"), {QStringLiteral("yes")}}}, true},
        {"GNOME, allowed: no question", "GNOME",
         QMap<QString, QStringList>{{QString(), {QStringLiteral("yes")}}}, false},
        {"GNOME without a permission store", "GNOME", std::nullopt, false},
        {"KDE asks nothing", "KDE", QMap<QString, QStringList>{}, false},
        {"sway asks nothing", "sway", QMap<QString, QStringList>{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        auto store = c.stored ? std::make_unique<PermissionStore>(g_bus->Address(), *c.stored) : nullptr;
        ASSERT_TRUE(store == nullptr || store->Registered());
        // Not through Grab, which insists on an outcome, whereas the waiting rows must have none
        // for a while.
        PortalDesktopGrabber grabber(*client_, kPatience, quickCancel_);
        std::optional<GrabOutcome> outcome;
        ASSERT_TRUE(grabber.Request(QRect(0, 0, 64, 48), [&](GrabOutcome o) { outcome = std::move(o); }));
        if (!c.waits) {
            ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 10000));
            EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
            EXPECT_TRUE(outcome->error.contains(QStringLiteral("n'a pas répondu")))
                << outcome->error.toStdString();
            continue;
        }
        // Several times its patience, and still waiting for the person.
        EXPECT_FALSE(WaitUntil([&] { return outcome.has_value(); }, 5 * static_cast<int>(kPatience.count())));
        EXPECT_TRUE(grabber.Pending());
        // Once the person has answered (the store keeps it) and still no picture comes, the
        // silence is the portal's.
        store.reset();
        // The first store has to be gone by now, as both take the same name on the bus.
        PermissionStore answered(g_bus->Address(), {{QString(), {QStringLiteral("yes")}}});
        ASSERT_TRUE(answered.Registered());
        // No new request is made: the grabber must look at the store again by itself while it
        // waits.
        ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 10000));
        EXPECT_EQ(outcome->kind, GrabOutcome::Kind::Failed);
    }
    // A null value means the variable was not set at all, so it is unset again rather than set to
    // nothing.
    desktopBefore.isNull() ? qunsetenv("XDG_CURRENT_DESKTOP") : qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
}

TEST_F(PortalGrab, ASecondRequestWhilePendingIsRefusedAndADestroyedGrabberNeverAnswers) {
    FakePortal portal(g_bus->Address(), true);
    ASSERT_TRUE(portal.Registered());
    // With a quick-cancel limit of 0 ms a cancel is final at once, so each accepted request makes
    // a single call.
    portal.Screenshot()->answer = {Answer::When::AfterReply, 1, {}, false};
    {
        PortalDesktopGrabber grabber(*client_, 5s, 0ms);
        int first = 0;
        int second = 0;
        ASSERT_TRUE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++first; }));
        EXPECT_TRUE(grabber.Pending());
        // Refused by the return value alone: its callback must never run, which `second` shows
        // below.
        EXPECT_FALSE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++second; }));
        ASSERT_TRUE(WaitUntil([&] { return first > 0; }));
        // Gives a wrongly queued second request the time to show itself.
        WaitUntil([] { return false; }, 100);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(portal.Screenshot()->calls.size(), 1u) << "the refused request reached the portal";
        // Answered: the next one is taken.
        EXPECT_TRUE(grabber.Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++second; }));
        // The same counter now rises, so the callback itself works and its earlier silence came
        // from the refusal.
        ASSERT_TRUE(WaitUntil([&] { return second > 0; }));
    }
    {
        int calls = 0;
        // The portal has already served the block above, so calls are counted from here.
        const std::size_t before = portal.Screenshot()->calls.size();
        auto grabber = std::make_unique<PortalDesktopGrabber>(*client_, 5s);
        ASSERT_TRUE(grabber->Request(QRect(0, 0, 10, 10), [&](GrabOutcome) { ++calls; }));
        // Destroyed while its request is open, before this test has waited for anything.
        grabber.reset();
        // The call still reaches the portal, whose answer finds the grabber gone.
        ASSERT_TRUE(WaitUntil([&] { return portal.Screenshot()->calls.size() == before + 1; }));
        // Time for the answer to travel back; a callback left connected would run in this wait.
        WaitUntil([] { return false; }, 300);
        EXPECT_EQ(calls, 0);
    }
}

// Sets both variables to each combination in turn and puts the old values back at the end.
TEST(WaylandSession, AWaylandDisplayOrSessionTypeMeansWaylandEvenUnderXwayland) {
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    struct Case {
        const char* waylandDisplay; // nullptr: unset
        const char* sessionType;
        bool wayland;
    };
    // Either variable is enough: "wayland-1" wins over a session type of "x11", while "x11" or
    // "tty" alone doesn't mean Wayland.
    const Case cases[] = {
        {nullptr, nullptr, false}, {"wayland-0", nullptr, true}, {nullptr, "wayland", true},
        {nullptr, "x11", false},   {"", "x11", false},           {"wayland-1", "x11", true},
        {"", "tty", false},
    };
    for (const Case& c : cases) {
        // Both are written or unset on every row, so nothing of the row before or of the real
        // session leaks in.
        c.waylandDisplay ? qputenv("WAYLAND_DISPLAY", c.waylandDisplay) : qunsetenv("WAYLAND_DISPLAY");
        c.sessionType ? qputenv("XDG_SESSION_TYPE", c.sessionType) : qunsetenv("XDG_SESSION_TYPE");
        EXPECT_EQ(IsWaylandSession(), c.wayland) << (c.waylandDisplay ? c.waylandDisplay : "(unset)") << " / "
                                                 << (c.sessionType ? c.sessionType : "(unset)");
    }
    // Null stands for a variable that was not set, which is different from one set to nothing.
    display.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", display);
    type.isNull() ? qunsetenv("XDG_SESSION_TYPE") : qputenv("XDG_SESSION_TYPE", type);
}

} // namespace
} // namespace estampor::platform

// The inner block stops the bus while the application object still exists, and the exit status is
// carried out of it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    int status = 0;
    {
        estampor::test::PrivateBus bus;
        estampor::platform::g_bus = &bus;
        status = RUN_ALL_TESTS();
        // Cleared before the bus is destroyed, so the pointer doesn't outlive what it points at.
        estampor::platform::g_bus = nullptr;
    }
    return status;
}
