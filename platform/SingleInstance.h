#pragma once
// The single-instance rule: one copy per user and display, unless started with arguments.
// Every running copy holds a shared lock on a per-display file for its whole life; a copy
// that wants to run alone checks, under a second "gate" lock, that nobody holds it. The
// kernel drops both locks when a process dies, so a crashed copy never blocks the next one.
// POSIX only, no Qt: it runs before the application object exists.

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
    // copies than none.
    bool Register(const std::string& directory, const std::string& displayKey, bool onlyIfAlone);

    // $XDG_RUNTIME_DIR, or /tmp/estampor-<uid> (created private) when it is not set. Empty
    // when no safe folder exists.
    static std::string DefaultDirectory();
    // The display the application will use, as a file-name-safe key: ":0.0" and ":0" give
    // the same key. Reads DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
    static std::string CurrentDisplayKey();
    static std::string DisplayKey(const std::string& x11Display, const std::string& waylandDisplay,
                                  const std::string& platform);

private:
    int presence_ = -1;
};

} // namespace estampor::platform
