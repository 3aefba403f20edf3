#pragma once
// Requests from a later start of the program to the running copy ("capture", "show"), over a
// local socket beside the single-instance lock, in the same private folder and keyed the same
// way. The running copy starts listening while it holds the lock's gate, so a start that is
// refused always finds the socket listening, or knows that no copy serves requests.
// The asking side is plain POSIX: it runs before (and instead of) the application object.

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;
class QLocalSocket;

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
class RequestListener : public QObject {
    Q_OBJECT
  public:
    explicit RequestListener(int descriptor, QObject* parent = nullptr);
    bool Listening() const;

  signals:
    void requested(const QString& request);

  private:
    void Accept();
    void Serve(QLocalSocket* client);
    QLocalServer* server_ = nullptr;
};

} // namespace estampor::platform
