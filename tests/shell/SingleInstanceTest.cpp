/*
 * Checks which copies of the program InstanceLock lets run, using real processes where a killed or
 * racing copy matters. LockFolder gives each test a fresh folder under /tmp, so locks of one test
 * cannot meet those of another. Register takes the folder, a display key and a flag that is true
 * for a copy started without arguments, and answers whether this copy may run. A lock lasts until
 * its object is destroyed or its process ends, so the scope of each InstanceLock is part of the
 * test. The tests at the end check the display key's text and the default folder without
 * registering anything.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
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
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/estampor-lock-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(LockFolder, OnlyTheFirstCopyWithoutArgumentsRunsWhileCopiesWithArgumentsAlwaysRun) {
    InstanceLock first;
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
    // Held by pointer so that the test can end this copy halfway while `plain` stays in scope.
    auto withArgument = std::make_unique<InstanceLock>();
    ASSERT_TRUE(withArgument->Register(folder_, "x11:0", false));
    InstanceLock plain;
    EXPECT_FALSE(plain.Register(folder_, "x11:0", true));
    withArgument.reset();
    InstanceLock afterItEnded;
    // The refused `plain` still exists here, so this also shows that a refused copy keeps nobody
    // out.
    EXPECT_TRUE(afterItEnded.Register(folder_, "x11:0", true));
}

TEST_F(LockFolder, ACopyKilledWhileRunningDoesNotBlockTheNext) {
    // The child reports through this pipe once it has tried to register; without it the parent
    // could register first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock;
        const char registered = lock.Register(folder_, "x11:0", true) ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &registered, 1);
        ::pause();
        // _Exit skips the exit handlers and the test framework's state that the child inherited
        // through fork.
        std::_Exit(0);
    }
    ::close(ready[1]);
    char registered = 0;
    // The parent has closed its own write end, so a child that dies early gives end of file and a
    // failure here, not an endless wait.
    ASSERT_EQ(::read(ready[0], &registered, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(registered, 'y');
    {
        InstanceLock whileAlive;
        EXPECT_FALSE(whileAlive.Register(folder_, "x11:0", true));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal; waiting for the child makes sure that its hold on the lock has
    // ended before the next copy registers.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    InstanceLock next;
    EXPECT_TRUE(next.Register(folder_, "x11:0", true));
}

// Copies started at the same moment race through Register; exactly one may win, every round.
TEST_F(LockFolder, OfManyCopiesStartedTogetherExactlyOneRuns) {
    constexpr int kCopies = 8;
    for (int round = 0; round < 5; ++round) {
        // A key per round (x11:race0, x11:race1…) keeps the rounds apart in the one folder.
        const std::string key = "x11:race" + std::to_string(round);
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
                // Nothing is ever written to `start`: the read returns when the last write end
                // closes. That is why each child closes its own copy of start[1] first.
                char byte;
                [[maybe_unused]] auto a = ::read(start[0], &byte, 1); // EOF for everybody at once
                InstanceLock lock;
                const char ran = lock.Register(folder_, key, true) ? 'y' : 'n';
                [[maybe_unused]] auto b = ::write(results[1], &ran, 1);
                // If a winner exited at once, a slower copy could register after it and the round
                // would count two winners.
                [[maybe_unused]] auto c = ::read(finish[0], &byte, 1); // hold the lock until told
                std::_Exit(0);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(results[1]);
        ::close(finish[0]);
        ::close(start[1]);
        int winners = 0;
        for (int i = 0; i < kCopies; ++i) {
            char ran = 0;
            // One byte per child; `finish` stays open until all eight answers are in, so the
            // winner holds its lock throughout.
            ASSERT_EQ(::read(results[0], &ran, 1), 1);
            winners += ran == 'y' ? 1 : 0;
        }
        ::close(finish[1]);
        ::close(results[0]);
        for (pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(winners, 1) << "round " << round;
    }
}

// When the lock cannot be kept, Register answers true: the program runs rather than refusing to
// start.
TEST_F(LockFolder, WithoutAUsableFolderTheCopyRuns) {
    InstanceLock lock;
    EXPECT_TRUE(lock.Register("", "x11:0", true));
    InstanceLock missing;
    EXPECT_TRUE(missing.Register(folder_ + "/no/such/folder", "x11:0", true));
}

// The first three fields are DisplayKey's arguments, the last is the key it must return.
struct KeyCase {
    const char* x11;
    const char* wayland;
    const char* platform;
    const char* key;
};

class DisplayKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DisplayKeyTest, NamesTheDisplayTheApplicationWillUse) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(InstanceLock::DisplayKey(c.x11, c.wayland, c.platform), c.key);
}

// When both displays are given, X11 is chosen unless the platform says wayland. Only a dot after
// the colon starts a screen number, so the host name keeps its dots.
INSTANTIATE_TEST_SUITE_P(Displays, DisplayKeyTest,
                         ::testing::Values(KeyCase{":0", "", "", "x11:0"},
                                           // A screen number names the same display.
                                           KeyCase{":0.1", "", "", "x11:0"},
                                           KeyCase{"host.example.org:10.0", "", "", "x11host.example.org:10"},
                                           KeyCase{":1", "wayland-0", "", "x11:1"},
                                           KeyCase{":1", "wayland-0", "wayland", "wayland-wayland-0"},
                                           KeyCase{"", "wayland-1", "", "wayland-wayland-1"},
                                           // Never a path separator in the file name.
                                           KeyCase{"", "/run/user/0/w/../x", "", "wayland-_run_user_0_w_.._x"},
                                           KeyCase{"", "", "", "nodisplay"}));

TEST(InstanceLockFolder, IsTheRuntimeFolderOrAPrivateFolderOfTheUser) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/test-folder", 1);
    EXPECT_EQ(InstanceLock::DefaultDirectory(), "/run/user/test-folder");
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string fallback = InstanceLock::DefaultDirectory();
    ASSERT_EQ(fallback, "/tmp/estampor-" + std::to_string(::getuid()));
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place would fail the
    // directory check.
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    }
}

} // namespace
} // namespace estampor::platform
