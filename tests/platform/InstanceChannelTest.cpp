// The request channel of the running copy under load: bursts of idle connections, running out
// of descriptors, and its socket's name taken away. No display: only the listener's own loop.
#include "platform/InstanceChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace estampor::platform {
namespace {

// Runs events until `condition` holds; `guardMs` only keeps a broken run from hanging.
bool WaitUntil(const std::function<bool()>& condition, int guardMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > guardMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr) {
            ++count;
        }
        ::closedir(fds);
    }
    return count;
}

int Connect(const std::string& path, bool blocking) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class InstanceChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.filePath("estampor-test.socket").toStdString();
        const int fd = ListenForRequests(path_);
        ASSERT_GE(fd, 0);
        listener_ = std::make_unique<RequestListener>(fd, nullptr, path_);
        QObject::connect(listener_.get(), &RequestListener::requested,
                         [this](const QString& request) { requests_.push_back(request); });
    }

    // A later start's request, sent from another thread while this one serves.
    RequestAnswer Send(const std::string& request) {
        auto answer =
            std::async(std::launch::async, [this, request] { return SendRequest(path_, request, 5000); });
        EXPECT_TRUE(
            WaitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }

    QTemporaryDir folder_;
    std::string path_;
    std::unique_ptr<RequestListener> listener_;
    std::vector<QString> requests_;
};

// 1,050 idle connections used to make accept fail with EMFILE, upon which the channel closed
// and removed its socket for good: every later --capture then failed.
TEST_F(InstanceChannel, ABurstOfIdleConnectionsBeyondTheDescriptorLimitLeavesItServing) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const pid_t burst = ::fork();
    ASSERT_GE(burst, 0);
    if (burst == 0) {
        // Another program's connections, which it keeps open and silent.
        ::close(ready[0]);
        rlimit plenty = original;
        plenty.rlim_cur = plenty.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &plenty);
        for (int i = 0; i < 1050; ++i) {
            Connect(path_, true);
        }
        const char done = 1;
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // This process may open only a few more descriptors than its clients need (the sanitizers
    // need a few of their own): a listener that keeps every connection runs out.
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + RequestListener::kMaxClients + 12);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    int maxClients = 0;
    const bool connected = WaitUntil([&] {
        maxClients = std::max(maxClients, listener_->Clients());
        pollfd p{ready[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    });
    ::setrlimit(RLIMIT_NOFILE, &original);
    ::kill(burst, SIGKILL);
    ::waitpid(burst, nullptr, 0);
    ::close(ready[0]);
    ASSERT_TRUE(connected) << "the burst never got through";
    EXPECT_LE(maxClients, RequestListener::kMaxClients);
    EXPECT_TRUE(listener_->Listening());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path_)));
    EXPECT_EQ(Send("capture"), RequestAnswer::Accepted);
    EXPECT_TRUE(WaitUntil([&] { return !requests_.empty(); }));
    EXPECT_EQ(requests_, std::vector<QString>{"capture"});
}

TEST_F(InstanceChannel, SilentClientsAreBoundedAndDroppedSoon) {
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        const int fd = Connect(path_, false);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    int most = 0;
    ASSERT_TRUE(WaitUntil([&] {
        most = std::max(most, listener_->Clients());
        return most > 0 && listener_->Clients() == 0;
    })) << "silent clients are kept";
    EXPECT_LE(most, RequestListener::kMaxClients);
    for (const int fd : silent) {
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "a silent client was not closed";
        ::close(fd);
    }
    // Still serving, and an unknown request is answered without being carried out.
    EXPECT_EQ(Send("show"), RequestAnswer::Accepted);
    EXPECT_EQ(Send("format c:"), RequestAnswer::NoAnswer);
    EXPECT_TRUE(WaitUntil([&] { return !requests_.empty(); }));
    EXPECT_EQ(requests_, std::vector<QString>{"show"});
}

TEST_F(InstanceChannel, ASocketWhoseNameIsTakenAwayIsMadeAgain) {
    const QString path = QString::fromStdString(path_);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a file" : "removed");
        ASSERT_TRUE(QFile::remove(path));
        if (replaced) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(WaitUntil([&] {
            struct stat st {};
            return ::stat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        })) << "the channel's socket was not made again";
        EXPECT_EQ(Send("capture"), RequestAnswer::Accepted);
    }
    EXPECT_TRUE(WaitUntil([&] { return requests_.size() == 2; }));
}

} // namespace
} // namespace estampor::platform

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
