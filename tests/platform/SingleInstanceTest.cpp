/*
 * Exercises InstanceLock with real lock folders and real processes, since its promise is about
 * separate copies of a program meeting on one desktop. Tests take a key, usually fixed text or the
 * result of DisplayKey, and a folder, either a temporary one or the result of DefaultDirectory,
 * and pass both to Register, whose answer says whether the copy may run. A registration lasts as
 * long as its InstanceLock object or the process holding it, so the scope and order of the objects
 * decide what each later Register must answer. LockFolder gives each test its own folder, and
 * RuntimeVariable adds care of the environment variable that DefaultDirectory depends on.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace estampor::platform {
namespace {

class LockFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/estampor-lock-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(LockFolder, OnlyTheFirstCopyWithoutArgumentsRunsWhileCopiesWithArgumentsAlwaysRun) {
    InstanceLock first;
    // The last argument is true for a copy started without arguments, the only kind the tests
    // expect to be refused. All four objects live to the end of the test, so this registration is
    // still held while the others try.
    ASSERT_TRUE(first.Register(folder_, "x11:0", true));
    InstanceLock second;
    EXPECT_FALSE(second.Register(folder_, "x11:0", true));
    InstanceLock withArgument;
    EXPECT_TRUE(withArgument.Register(folder_, "x11:0", false));
    // Another display is another desktop.
    InstanceLock otherDisplay;
    EXPECT_TRUE(otherDisplay.Register(folder_, "x11:1", true));
}

TEST_F(LockFolder, ARunningCopyWithAnArgumentAlsoKeepsCopiesWithoutArgumentsOut) {
    // Held by pointer so that the registration can be ended in the middle of the test by
    // destroying the object.
    auto withArgument = std::make_unique<InstanceLock>();
    ASSERT_TRUE(withArgument->Register(folder_, "x11:0", false));
    InstanceLock plain;
    EXPECT_FALSE(plain.Register(folder_, "x11:0", true));
    withArgument.reset();
    // The refused object is still alive here, so success also shows that a refused copy leaves
    // nothing behind that blocks the next one.
    InstanceLock afterItEnded;
    EXPECT_TRUE(afterItEnded.Register(folder_, "x11:0", true));
}

TEST_F(LockFolder, ACopyKilledWhileRunningDoesNotBlockTheNext) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Forked before the parent makes any InstanceLock, so the child inherits no lock from it and
    // the two behave like separately started copies.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock;
        const char registered = lock.Register(folder_, "x11:0", true) ? 'y' : 'n';
        // The byte tells the parent that Register has finished. Without it the parent could try
        // first and win, and the refusal expected below would depend on timing.
        [[maybe_unused]] auto n = ::write(ready[1], &registered, 1);
        ::pause();
        std::_Exit(0);
    }
    ::close(ready[1]);
    char registered = 0;
    // Blocks until the child has answered. The parent has closed its own write end, so a child
    // that dies early gives end of file here instead of a hang.
    ASSERT_EQ(::read(ready[0], &registered, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(registered, 'y');
    {
        InstanceLock whileAlive;
        EXPECT_FALSE(whileAlive.Register(folder_, "x11:0", true));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // SIGKILL lets no destructor run, so only the end of the process can release the lock. Waiting
    // for that end keeps the next Register from racing with a child that is still dying.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    InstanceLock next;
    EXPECT_TRUE(next.Register(folder_, "x11:0", true));
}

// Copies started at the same moment race through Register; exactly one may win, every round.
TEST_F(LockFolder, OfManyCopiesStartedTogetherExactlyOneRuns) {
    constexpr int kCopies = 8;
    for (int round = 0; round < 5; ++round) {
        // A fresh key for each round, such as x11:race0 and then x11:race1, keeps the rounds
        // independent of each other.
        const std::string key = "x11:race" + std::to_string(round);
        // Closing the write end of start releases the children together, results carries one byte
        // back from each, and closing finish lets them exit. End of file arrives only when every
        // copy of a write end is closed, which is why each child closes the ones it inherited.
        int start[2];
        int results[2];
        int finish[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(finish), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kCopies; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                ::close(results[0]);
                ::close(finish[1]);
                char byte;
                [[maybe_unused]] auto a = ::read(start[0], &byte, 1); // EOF for everybody at once
                InstanceLock lock;
                const char ran = lock.Register(folder_, key, true) ? 'y' : 'n';
                [[maybe_unused]] auto b = ::write(results[1], &ran, 1);
                // A winner that exited straight away would free the lock, and a slower child could
                // then win too, giving two winners in a correct run.
                [[maybe_unused]] auto c = ::read(finish[0], &byte, 1); // hold the lock until told
                // Leaves without running destructors or the fixture's TearDown, which would delete
                // the folder that the other children are still using.
                std::_Exit(0);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(results[1]);
        ::close(finish[0]);
        ::close(start[1]);
        // All answers are counted before finish is closed, so the winner still holds the lock
        // while the last child tries.
        int winners = 0;
        for (int i = 0; i < kCopies; ++i) {
            char ran = 0;
            ASSERT_EQ(::read(results[0], &ran, 1), 1);
            winners += ran == 'y' ? 1 : 0;
        }
        ::close(finish[1]);
        ::close(results[0]);
        // The children are gone before the next round starts or TearDown removes the folder.
        for (pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(winners, 1) << "round " << round;
    }
}

// Register answers true when it cannot keep a lock at all: an unusable folder must not stop the
// program from starting.
TEST_F(LockFolder, WithoutAUsableFolderTheCopyRuns) {
    InstanceLock lock;
    EXPECT_TRUE(lock.Register("", "x11:0", true));
    InstanceLock missing;
    EXPECT_TRUE(missing.Register(folder_ + "/no/such/folder", "x11:0", true));
}

// The first three fields are the arguments of DisplayKey in order, and key is the result expected
// from them.
struct KeyCase {
    const char* x11;
    const char* wayland;
    const char* platform;
    const char* key;
};

// Failures show the case's words rather than its pointers.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "DISPLAY=\"" << c.x11 << "\" WAYLAND_DISPLAY=\"" << c.wayland << "\" platform \"" << c.platform
        << '"';
}

// Test names built from the case's variables, so that they stay the same from one build to the
// next and can be picked with ctest -R.
std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
    // For example ":1", "wayland-0" and "wayland" give x11__1_wayland_wayland_0_wayland. Cases
    // that differ only in punctuation would end up with the same name, and GoogleTest requires the
    // names in a suite to be unique.
    std::string name =
        std::string("x11_") + info.param.x11 + "_wayland_" + info.param.wayland + "_" + info.param.platform;
    for (char& ch : name) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

class DisplayKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DisplayKeyTest, NamesTheDisplayTheApplicationWillUse) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(InstanceLock::DisplayKey(c.x11, c.wayland, c.platform), c.key);
}

// When both displays are given, X11 wins unless the platform asks for wayland: ":1" with
// "wayland-0" gives x11:1, but wayland-wayland-0 once the platform is "wayland". The word is
// doubled because the prefix goes before the whole display name. Host names are lowered in case,
// so "LocalHost:10" and "localhost:10" share a key.
INSTANTIATE_TEST_SUITE_P(Displays, DisplayKeyTest,
                         ::testing::Values(KeyCase{":0", "", "", "x11:0"},
                                           // A screen number names the same display.
                                           KeyCase{":0.1", "", "", "x11:0"},
                                           KeyCase{"host.example.org:10.0", "", "", "x11host.example.org:10"},
                                           KeyCase{"unix:0.0", "", "", "x11:0"},
                                           // TCP, possibly an ssh forwarding: its own key.
                                           KeyCase{"localhost:10.0", "", "", "x11localhost:10"},
                                           KeyCase{"LocalHost:10", "", "", "x11localhost:10"},
                                           KeyCase{"tcp/localhost:10", "", "", "x11localhost:10"},
                                           KeyCase{":1", "wayland-0", "", "x11:1"},
                                           KeyCase{":1", "wayland-0", "wayland", "wayland-wayland-0"},
                                           KeyCase{"", "wayland-1", "", "wayland-wayland-1"},
                                           // Never a path separator in the file name.
                                           KeyCase{"", "/run/user/0/w/../x", "",
                                                   "wayland-_run_user_0_w_.._x"},
                                           KeyCase{"", "", "", "nodisplay"}),
                         KeyCaseName);

// Restores XDG_RUNTIME_DIR after a test that changes it.
class RuntimeVariable : public LockFolder {
  protected:
    void SetUp() override {
        LockFolder::SetUp();
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        // Kept apart from the text because saved_ is empty both for an unset variable and for one
        // set to nothing, and TearDown must restore the right one.
        had_ = saved != nullptr;
        // Copied into a string, since a later setenv may invalidate the pointer getenv returned.
        saved_ = had_ ? saved : "";
    }
    void TearDown() override {
        if (had_) {
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        LockFolder::TearDown();
    }
    bool had_ = false;
    std::string saved_;
};

TEST_F(RuntimeVariable, ALockFolderIsTheRuntimeFolderOnlyWhenItIsPrivateElseAFolderOfTheUserInTmp) {
    const std::string fallback = "/tmp/estampor-" + std::to_string(::getuid());
    const std::string privateFolder = folder_ + "/private";
    const std::string openFolder = folder_ + "/open";
    const std::string plainFile = folder_ + "/file";
    const std::string link = folder_ + "/link";
    ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(openFolder.c_str(), 0700), 0);
    // The mode given to mkdir is cut down by the umask, so the wide permissions need a chmod of
    // their own.
    ASSERT_EQ(::chmod(openFolder.c_str(), 0777), 0);
    ASSERT_EQ(::close(::open(plainFile.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // The target is the very folder accepted in the first case, so being a link is the only reason
    // to turn it down.
    ASSERT_EQ(::symlink(privateFolder.c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        const char* value; // nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {"private runtime folder", privateFolder.c_str(), privateFolder},
        {"unset", nullptr, fallback},
        {"empty", "", fallback},
        {"a folder that does not exist", "/run/user/no-such-folder", fallback},
        {"a relative name", "relative", fallback},
        {"a plain file", plainFile.c_str(), fallback},
        {"a folder open to everybody", openFolder.c_str(), fallback},
        {"a link to a private folder", link.c_str(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value != nullptr) {
            ::setenv("XDG_RUNTIME_DIR", c.value, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        // The variable changes on each pass within one process, so DefaultDirectory must look at
        // it on every call and not remember an earlier answer.
        EXPECT_EQ(InstanceLock::DefaultDirectory(), c.expected);
    }
    struct stat info {};
    // lstat does not follow links, so a link at this path would fail the directory check below
    // even if it led to a good folder.
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

// Another user who made the folder in /tmp first used to switch the lock off (several resident
// copies): the lock then lives in a folder of the user's own cache.
TEST_F(RuntimeVariable, AFolderInTmpTakenByAnotherGivesAFolderOfTheUsersOwn) {
    const std::string sharedTemp = folder_ + "/tmp";
    ASSERT_EQ(::mkdir(sharedTemp.c_str(), 0700), 0);
    // World-writable with the sticky bit, the usual mode of /tmp itself.
    ASSERT_EQ(::chmod(sharedTemp.c_str(), 01777), 0);
    // The name DefaultDirectory would otherwise choose under this temporary folder, already taken
    // before it is asked.
    const std::string squatted = sharedTemp + "/estampor-" + std::to_string(::getuid());
    ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);
    // Only root can give a folder away to another uid; any other tester makes it unacceptable
    // through its permissions instead.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(squatted.c_str(), 54321, 54321), 0);
    } else {
        ASSERT_EQ(::chmod(squatted.c_str(), 0777), 0); // open to all: as unsafe as another's
    }
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    // The text is saved before setenv can disturb it; the pointer is used later only to tell
    // whether the variable was set. The fixture restores XDG_RUNTIME_DIR alone, so this test puts
    // XDG_CACHE_HOME back itself.
    const std::string cacheBefore = savedCache != nullptr ? savedCache : "";
    const std::string cache = folder_ + "/cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string chosen = InstanceLock::DefaultDirectory(sharedTemp);
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // name is left open.
    ASSERT_EQ(chosen.rfind(cache + "/estampor-", 0), 0u) << chosen;
    EXPECT_TRUE(InstanceLock::PrivateFolder(chosen));
    EXPECT_EQ(InstanceLock::DefaultDirectory(sharedTemp), chosen) << "every copy must find the same folder";
    const std::string key = "x11:squatted-" + std::to_string(::getpid());
    InstanceLock first;
    // The folder is worked out again for each Register, as separate copies would do, so the
    // refusal below depends on both finding the same one.
    ASSERT_TRUE(first.Register(InstanceLock::DefaultDirectory(sharedTemp), key, true));
    InstanceLock second;
    EXPECT_FALSE(second.Register(InstanceLock::DefaultDirectory(sharedTemp), key, true));
    if (savedCache != nullptr) {
        ::setenv("XDG_CACHE_HOME", cacheBefore.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// The lock used to fail open: with the runtime folder missing, every copy ran.
TEST_F(RuntimeVariable, WithTheRuntimeFolderMissingOnlyOneCopyRuns) {
    ::setenv("XDG_RUNTIME_DIR", (folder_ + "/gone").c_str(), 1);
    // The folder chosen here can lie outside folder_ and outlast the test, so the process id keeps
    // the key apart from those of other runs.
    const std::string key = "x11:missing-runtime-" + std::to_string(::getpid());
    InstanceLock first;
    ASSERT_TRUE(first.Register(InstanceLock::DefaultDirectory(), key, true));
    InstanceLock second;
    EXPECT_FALSE(second.Register(InstanceLock::DefaultDirectory(), key, true));
}

// Every spelling of one local display is one desktop: a copy on any of them keeps the
// others out. A TCP name is another display, though it may lead to the same server.
TEST_F(LockFolder, EverySpellingOfTheLocalDisplayIsOneDesktop) {
    const char* const same[] = {":7", ":7.0", ":7.1", "unix:7", "unix:7.0", "unix/:7", "/tmp/.X11-unix/X7",
                                ":07"};
    InstanceLock first;
    // Held through both loops. The spellings are compared through Register rather than as text, so
    // the test covers the key and the lock together.
    ASSERT_TRUE(first.Register(folder_, InstanceLock::DisplayKey(":7", "", ""), true));
    for (const char* spelling : same) {
        SCOPED_TRACE(spelling);
        InstanceLock other;
        EXPECT_FALSE(other.Register(folder_, InstanceLock::DisplayKey(spelling, "", ""), true));
    }
    // ":70" begins with ":7" and would be refused if keys were matched by prefix.
    const char* const different[] = {":70", ":8", "localhost:7", "tcp/localhost:7", "otherhost:7.0"};
    for (const char* spelling : different) {
        SCOPED_TRACE(spelling);
        // Destroyed at the end of each pass, which matters because "localhost:7" and
        // "tcp/localhost:7" name the same display: the second can register only after the first
        // has let go.
        InstanceLock other;
        EXPECT_TRUE(other.Register(folder_, InstanceLock::DisplayKey(spelling, "", ""), true));
    }
}

} // namespace
} // namespace estampor::platform
