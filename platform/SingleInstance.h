#pragma once
// The single-instance rule: one copy per user and display, unless started with arguments.
// Every running copy holds a shared lock on a per-display file for its whole life; a copy
// that wants to run alone checks, under a second "gate" lock, that nobody holds it. The
// kernel drops both locks when a process dies, so a crashed copy never blocks the next one.
// POSIX only, no Qt: it runs before the application object exists.

#include <functional>
#include <string>

namespace estampor::platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Registers this process as a running copy for `displayKey` in `directory`. With
    // `onlyIfAlone`, registers only when no other copy is registered and returns false
    // otherwise. When the lock files cannot be used at all the copy runs (true): better two
    // copies than none. `whileAlone` runs when this copy registered alone, before any other
    // copy can look, so whatever it sets up is there for every copy that is refused.
    bool Register(const std::string& directory, const std::string& displayKey, bool onlyIfAlone,
                  const std::function<void()>& whileAlone = {});

    // $XDG_RUNTIME_DIR when it is a private folder of ours, else /tmp/estampor-<uid> (created
    // private, checked to be ours), else, when another user took that name, estampor-<host> in
    // the user's cache folder ($XDG_CACHE_HOME or ~/.cache). Empty when no safe folder exists.
    // `sharedTemp` is where the second choice is made (the system's /tmp; tests give another).
    static std::string DefaultDirectory(const std::string& sharedTemp = "/tmp");
    // The display the application will use, as a file-name-safe key: every spelling of the
    // local display N (":N", ":N.S", "unix:N", "unix/:N", its socket path) gives "x11:N". A
    // host name means TCP: "localhost:N" keeps its own key, since that is where an ssh
    // forwarding lives and it may be another server than the local ":N". Reads DISPLAY,
    // WAYLAND_DISPLAY and QT_QPA_PLATFORM.
    static std::string CurrentDisplayKey();
    static std::string DisplayKey(const std::string& x11Display, const std::string& waylandDisplay,
                                  const std::string& platform);
    // True when `folder` is a directory (not a link) owned by this user, closed to others and
    // writable: a folder where another user cannot steer or block our lock.
    static bool PrivateFolder(const std::string& folder);

  private:
    int presence_ = -1;
};

} // namespace estampor::platform
