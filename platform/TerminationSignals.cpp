#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace estampor::platform {

namespace {
int g_signalPipe[2] = {-1, -1};

void WriteToPipe(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Takes the application's Quit event before QApplication turns it into a close of each window.
class QuitRequestFilter : public QObject {
  public:
    QuitRequestFilter(QObject* parent, std::function<void()> onQuit)
        : QObject(parent), onQuit_(std::move(onQuit)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            onQuit_();
            return true;
        }
        return false;
    }

  private:
    std::function<void()> onQuit_;
};

std::function<void()>* g_exitHook = nullptr;
std::thread::id g_exitHookThread;
bool g_atexitRegistered = false;

void RunExitHook() {
    if (g_exitHook == nullptr || std::this_thread::get_id() != g_exitHookThread) {
        return;
    }
    std::function<void()>* hook = g_exitHook;
    g_exitHook = nullptr;
    (*hook)();
    delete hook;
}
} // namespace

void OnTerminationSignal(QObject* context, std::function<void()> onSignal) {
    if (g_signalPipe[0] >= 0) {
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = WriteToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
    // A write to a peer that has gone (the X server at the end of a session, a clipboard
    // reader, the print service) fails with EPIPE, which each caller handles, instead of
    // killing the program before it can save. A handler rather than SIG_IGN: programs it
    // starts get the default back at exec.
    struct sigaction pipe {};
    pipe.sa_handler = [](int) {};
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipe, nullptr);
}

void OnQuitRequest(QObject* context, std::function<void()> onQuit) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(new QuitRequestFilter(context, std::move(onQuit)));
    }
}

ExitHook::ExitHook(std::function<void()> onExit) {
    delete g_exitHook;
    g_exitHook = new std::function<void()>(std::move(onExit));
    g_exitHookThread = std::this_thread::get_id();
    // Registered as late as possible: handlers run in reverse order, so this one runs before
    // the clean-up of everything that existed when it was made.
    if (!g_atexitRegistered) {
        g_atexitRegistered = std::atexit(RunExitHook) == 0;
    }
}

ExitHook::~ExitHook() {
    delete g_exitHook;
    g_exitHook = nullptr;
}

} // namespace estampor::platform
