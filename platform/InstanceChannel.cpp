#include "platform/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace estampor::platform {

namespace {

constexpr int kBacklog = 128;
constexpr qsizetype kLongestRequest = 64;
// A client that connects and says nothing is dropped after this long.
constexpr int kIdleClientMs = 10000;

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

RequestListener::RequestListener(int descriptor, QObject* parent) : QObject(parent) {
    if (descriptor < 0) {
        return;
    }
    server_ = new QLocalServer(this);
    if (!server_->listen(descriptor)) {
        ::close(descriptor);
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &RequestListener::Accept);
}

bool RequestListener::Listening() const {
    return server_ != nullptr && server_->isListening();
}

void RequestListener::Accept() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QTimer::singleShot(kIdleClientMs, client, [client] { client->abort(); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { Serve(client); });
        // Bytes may have come with the connection itself.
        if (client->bytesAvailable() > 0) {
            Serve(client);
        }
    }
}

void RequestListener::Serve(QLocalSocket* client) {
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > kLongestRequest) {
            client->abort();
        }
        return;
    }
    const QString request = QString::fromUtf8(client->readLine(kLongestRequest + 1)).trimmed();
    const bool known = request == QLatin1String("capture") || request == QLatin1String("show");
    client->write(known ? "ok\n" : "?\n");
    client->flush();
    client->disconnectFromServer();
    if (known) {
        emit requested(request);
    }
}

} // namespace estampor::platform
