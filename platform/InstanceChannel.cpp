#include "platform/InstanceChannel.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace estampor::platform {

namespace {

constexpr int kBacklog = 128;
constexpr qsizetype kLongestRequest = 64;
// How often idle clients are looked for (and the socket's name checked).
constexpr int kSweepMs = 250;
constexpr int kAcceptsAtOnce = 64;

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

std::string ChannelPath(const std::string& directory, const std::string& displayKey) {
    return directory.empty() ? std::string() : directory + "/estampor-" + displayKey + ".socket";
}

int ListenForRequests(const std::string& path) {
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A socket of a copy that was killed: nobody accepts on it any more, and we hold the lock.
    ::unlink(path.c_str());
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RequestAnswer SendRequest(const std::string& path, const std::string& request, int timeoutMs) {
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        return RequestAnswer::NobodyListens;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return RequestAnswer::NobodyListens;
    }
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    // A full backlog makes connect wait; it waits no longer than the answer may take.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        const bool busy = errno == EAGAIN || errno == ETIMEDOUT;
        ::close(fd);
        // ENOENT, ECONNREFUSED: no socket, or one left by a copy that is gone.
        return busy ? RequestAnswer::NoAnswer : RequestAnswer::NobodyListens;
    }
    const std::string line = request + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return RequestAnswer::NoAnswer;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    char buffer[16];
    while (answer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd waiting{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&waiting, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer.rfind("ok\n", 0) == 0 ? RequestAnswer::Accepted : RequestAnswer::NoAnswer;
}

struct RequestListener::Client {
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray received;
    std::chrono::steady_clock::time_point since;
};

RequestListener::RequestListener(int descriptor, QObject* parent, std::string path)
    : QObject(parent), path_(std::move(path)) {
    sweep_ = new QTimer(this);
    sweep_->setInterval(kSweepMs);
    connect(sweep_, &QTimer::timeout, this, &RequestListener::Sweep);
    sweep_->start();
    if (descriptor >= 0) {
        Adopt(descriptor);
    }
}

RequestListener::~RequestListener() {
    while (!clients_.empty()) {
        Drop(clients_.begin()->first);
    }
    delete incoming_;
    if (fd_ >= 0) {
        ::close(fd_);
        // Our own socket's name goes with it; a name someone else made meanwhile stays.
        struct stat st {};
        if (!path_.empty() && ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ &&
            st.st_ino == inode_) {
            ::unlink(path_.c_str());
        }
    }
}

void RequestListener::Adopt(int descriptor) {
    delete incoming_;
    incoming_ = nullptr;
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = descriptor;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // What the name must still lead to for the channel to be reachable.
    struct stat st {};
    if (!path_.empty() && ::stat(path_.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    incoming_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    connect(incoming_, &QSocketNotifier::activated, this, &RequestListener::Accept);
}

bool RequestListener::Listening() const {
    return fd_ >= 0;
}

void RequestListener::Accept() {
    // A few at a time: the window's other events come between bursts.
    for (int i = 0; i < kAcceptsAtOnce; ++i) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && DropOldest()) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors with nobody to drop: accepting pauses until the next sweep,
                // rather than spinning on a socket that stays readable.
                incoming_->setEnabled(false);
            }
            return;
        }
        if (static_cast<int>(clients_.size()) >= kMaxClients) {
            DropOldest();
        }
        auto entry = std::make_unique<Client>();
        entry->since = std::chrono::steady_clock::now();
        entry->notifier = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
        connect(entry->notifier.get(), &QSocketNotifier::activated, this, [this, client] { Read(client); });
        clients_[client] = std::move(entry);
        // The request may have come with the connection itself.
        Read(client);
    }
}

void RequestListener::Read(int descriptor) {
    const auto found = clients_.find(descriptor);
    if (found == clients_.end()) {
        return;
    }
    Client& client = *found->second;
    char buffer[kLongestRequest + 1];
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        Drop(descriptor);
        return;
    }
    client.received.append(buffer, got);
    const qsizetype end = client.received.indexOf('\n');
    if (end < 0) {
        if (client.received.size() > kLongestRequest) {
            Drop(descriptor);
        }
        return;
    }
    const QString request = QString::fromUtf8(client.received.left(end)).trimmed();
    const bool known = request == QLatin1String("capture") || request == QLatin1String("show");
    const char* answer = known ? "ok\n" : "?\n";
    ::send(descriptor, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(descriptor);
    if (known) {
        emit requested(request);
    }
}

void RequestListener::Drop(int descriptor) {
    const auto found = clients_.find(descriptor);
    if (found == clients_.end()) {
        return;
    }
    // The notifier is switched off before its descriptor is closed and its number reused, and
    // deleted later: this may well run inside its own signal.
    QSocketNotifier* notifier = found->second->notifier.release();
    notifier->setEnabled(false);
    notifier->deleteLater();
    clients_.erase(found);
    ::close(descriptor);
    if (incoming_ != nullptr && !incoming_->isEnabled()) {
        incoming_->setEnabled(true);
    }
}

bool RequestListener::DropOldest() {
    if (clients_.empty()) {
        return false;
    }
    const auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
        return a.second->since < b.second->since;
    });
    Drop(oldest->first);
    return true;
}

void RequestListener::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<int> idle;
    for (const auto& [descriptor, client] : clients_) {
        if (now - client->since >= std::chrono::milliseconds(kIdleClientMs)) {
            idle.push_back(descriptor);
        }
    }
    for (const int descriptor : idle) {
        Drop(descriptor);
    }
    if (incoming_ != nullptr && !incoming_->isEnabled()) {
        incoming_->setEnabled(true);
    }
    // Someone removed or replaced the socket's name (a cleaner of the runtime folder): later
    // starts would find nobody. We hold the lock, so the name is ours to make again.
    if (path_.empty()) {
        return;
    }
    struct stat st {};
    const bool reachable = fd_ >= 0 && ::stat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                           st.st_dev == device_ && st.st_ino == inode_;
    if (!reachable) {
        const int fresh = ListenForRequests(path_);
        if (fresh >= 0) {
            Adopt(fresh);
        }
    }
}

} // namespace estampor::platform
