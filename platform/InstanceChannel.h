#pragma once
// Requests from a later start of the program to the running copy ("capture", "show"), over a
// local socket beside the single-instance lock, in the same private folder and keyed the same
// way. The running copy starts listening while it holds the lock's gate, so a start that is
// refused always finds the socket listening, or knows that no copy serves requests.
// The asking side is plain POSIX: it runs before (and instead of) the application object.

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace estampor::platform {

// The socket's path for the lock in `directory` and `displayKey` (InstanceLock).
std::string ChannelPath(const std::string& directory, const std::string& displayKey);

// A listening socket at `path`, replacing whatever a dead copy left there (only the holder
// of the lock calls it). -1 when the socket cannot be made.
int ListenForRequests(const std::string& path);

enum class RequestAnswer {
    Accepted,      // the running copy took the request
    NobodyListens, // no copy serves requests here (none runs, or only copies with arguments)
    NoAnswer,      // a copy listens but did not answer within the time given
};
// Sends `request` and waits up to `timeoutMs` for the running copy to accept it.
RequestAnswer SendRequest(const std::string& path, const std::string& request, int timeoutMs);

// The running copy's side: takes over the descriptor of ListenForRequests and reports each
// request line; every request is answered at once, before it is carried out.
// A burst of connections cannot stop it: at most kMaxClients are served at once (the one that
// waited longest makes room for a new one), a client that says nothing is dropped after
// kIdleClientMs, running out of descriptors only pauses the accepting, and when `path` is given
// and no longer leads to the socket (removed, replaced), the socket is made again there.
class RequestListener : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxClients = 16;
    static constexpr int kIdleClientMs = 2000;

    explicit RequestListener(int descriptor, QObject* parent = nullptr, std::string path = {});
    ~RequestListener() override;
    bool Listening() const;
    int Clients() const { return static_cast<int>(clients_.size()); }

  signals:
    void requested(const QString& request);

  private:
    struct Client;
    void Adopt(int descriptor);
    void Accept();
    void Read(int descriptor);
    void Drop(int descriptor);
    bool DropOldest();
    void Sweep();

    int fd_ = -1;
    std::string path_;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    QSocketNotifier* incoming_ = nullptr;
    QTimer* sweep_ = nullptr;
    std::map<int, std::unique_ptr<Client>> clients_;
};

} // namespace estampor::platform
