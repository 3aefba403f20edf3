#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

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

bool InstanceLock::Register(const std::string& directory, const std::string& displayKey, bool onlyIfAlone,
                            const std::function<void()>& whileAlone) {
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
        if (whileAlone) {
            whileAlone();
        }
    } else {
        ::close(presence);
    }
    ::close(gate); // releases the gate
    return alone;
}

bool InstanceLock::PrivateFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && folder.front() == '/' && ::lstat(folder.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0 &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string InstanceLock::DefaultDirectory(const std::string& sharedTemp) {
    // A runtime folder that is missing, not ours or open to others would let the lock fail
    // open (every copy runs) or be steered by another user.
    const std::string runtime = Getenv("XDG_RUNTIME_DIR");
    if (PrivateFolder(runtime)) {
        return runtime;
    }
    const std::string folder = sharedTemp + "/estampor-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // A folder someone else made (or a link) in /tmp could let another user steer us.
    if (PrivateFolder(folder)) {
        return folder;
    }
    // Someone took that name first: a folder in the user's own cache, where nobody else can
    // make anything. Named after the machine, as a home folder may be shared between several.
    std::string cache = Getenv("XDG_CACHE_HOME");
    if (cache.empty() || cache.front() != '/') {
        const std::string home = Getenv("HOME");
        if (home.empty() || home.front() != '/') {
            return {};
        }
        cache = home + "/.cache";
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        host[0] = '\0';
    }
    ::mkdir(cache.c_str(), 0700);
    const std::string own =
        cache + "/estampor-" + (host[0] != '\0' ? std::string(host) : std::string("local"));
    ::mkdir(own.c_str(), 0700);
    return PrivateFolder(own) ? own : std::string();
}

namespace {

// The display number and host of an X display name, "[protocol/]host:number[.screen]" or the
// path of a local socket; the host is empty for the local socket. False when it is no name.
bool ParseX11Display(std::string name, std::string& host, std::string& number) {
    std::string protocol;
    if (!name.empty() && name.front() == '/') {
        // A socket path such as /tmp/.X11-unix/X0; a ":N" suffix may follow it.
        const std::size_t x = name.rfind("/X");
        const std::size_t colon = name.rfind(':');
        const std::size_t digits = colon != std::string::npos && colon > x ? colon + 1 : x + 2;
        if (name.compare(0, 15, "/tmp/.X11-unix/") != 0 || x == std::string::npos) {
            return false;
        }
        // Built in place: GCC 12 at -O3 wrongly warns (-Wrestrict) about ":" + substr.
        std::string local(1, ':');
        local.append(name, digits, std::string::npos);
        name = std::move(local);
    }
    const std::size_t slash = name.find('/');
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    if (slash != std::string::npos && slash < colon) {
        protocol = name.substr(0, slash);
        name.erase(0, slash + 1);
    }
    const std::size_t split = name.rfind(':');
    host = name.substr(0, split);
    const std::string rest = name.substr(split + 1);
    number = rest.substr(0, rest.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
    for (char& c : host) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (host == "unix" || protocol == "unix") {
        host.clear();
    }
    return true;
}

} // namespace

std::string InstanceLock::DisplayKey(const std::string& x11Display, const std::string& waylandDisplay,
                                     const std::string& platform) {
    std::string name;
    const bool wantsWayland = platform.rfind("wayland", 0) == 0;
    if (!x11Display.empty() && !wantsWayland) {
        std::string host;
        std::string number;
        name = ParseX11Display(x11Display, host, number) ? "x11" + host + ":" + number : "x11" + x11Display;
    } else if (!waylandDisplay.empty()) {
        name = "wayland-" + waylandDisplay;
    } else {
        name = "nodisplay";
    }
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == ':';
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
