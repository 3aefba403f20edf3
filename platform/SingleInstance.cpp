#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace estampor::platform {

namespace {

int OpenLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int LockRetrying(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

InstanceLock::~InstanceLock() {
    if (presence_ >= 0) {
        ::close(presence_);
    }
}

bool InstanceLock::Register(const std::string& directory, const std::string& displayKey, bool onlyIfAlone) {
    if (directory.empty()) {
        return true;
    }
    const std::string base = directory + "/estampor-" + displayKey;
    const int presence = OpenLockFile(base + ".lock");
    if (presence < 0) {
        return true;
    }
    if (!onlyIfAlone) {
        // Shared with every other copy; waits only while a starting copy checks the file.
        LockRetrying(presence, LOCK_SH);
        presence_ = presence;
        return true;
    }
    // The gate makes "nobody runs, so I run" one step: two copies started together are
    // serialised here, and the second sees the first's shared lock.
    const int gate = OpenLockFile(base + ".gate");
    if (gate < 0) {
        ::close(presence);
        return true;
    }
    LockRetrying(gate, LOCK_EX);
    bool alone = LockRetrying(presence, LOCK_EX | LOCK_NB) == 0;
    if (alone) {
        // Not atomic in the kernel, but no other alone-seeking copy can look in between
        // (we hold the gate), and copies with arguments only ever take it shared.
        LockRetrying(presence, LOCK_SH);
        presence_ = presence;
    } else {
        ::close(presence);
    }
    ::close(gate); // releases the gate
    return alone;
}

std::string InstanceLock::DefaultDirectory() {
    const std::string runtime = Getenv("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        return runtime;
    }
    const uid_t uid = ::getuid();
    const std::string folder = "/tmp/estampor-" + std::to_string(uid);
    ::mkdir(folder.c_str(), 0700);
    // A folder someone else made (or a link) in /tmp could let another user steer us.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
        (info.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
}

std::string InstanceLock::DisplayKey(const std::string& x11Display, const std::string& waylandDisplay,
                                     const std::string& platform) {
    std::string name;
    const bool wantsWayland = platform.rfind("wayland", 0) == 0;
    if (!x11Display.empty() && !wantsWayland) {
        name = "x11" + x11Display;
        // ":0.1" and ":0" are the same display (screen numbers follow the last colon).
        const std::size_t colon = name.rfind(':');
        const std::size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos) {
            name.erase(dot);
        }
    } else if (!waylandDisplay.empty()) {
        name = "wayland-" + waylandDisplay;
    } else {
        name = "nodisplay";
    }
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == ':';
        if (!safe) {
            c = '_';
        }
    }
    return name;
}

std::string InstanceLock::CurrentDisplayKey() {
    return DisplayKey(Getenv("DISPLAY"), Getenv("WAYLAND_DISPLAY"), Getenv("QT_QPA_PLATFORM"));
}

} // namespace estampor::platform
