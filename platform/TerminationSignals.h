#pragma once
// SIGTERM, SIGHUP and SIGINT (a session that ends, a terminal that closes) delivered as a
// normal event on the GUI thread, so the program can end in order instead of dying; and a
// last word when the process is ended from inside a library.

#include <functional>

class QObject;

namespace estampor::platform {

// Installs the handlers once; `onSignal` runs in the event loop, in `context`'s thread. A write
// to a closed pipe or socket then fails with EPIPE instead of ending the program.
void OnTerminationSignal(QObject* context, std::function<void()> onSignal);

// The application's quit request (the session manager ending the session, a quit asked from
// outside) runs `onQuit` instead of closing the windows one by one, since a window may refuse
// its close and so cancel the end. Lasts as long as `context`.
void OnQuitRequest(QObject* context, std::function<void()> onQuit);

// While it lives, `onExit` runs if the process ends through exit() on the thread that made it,
// once. Qt's X11 plugin ends the program that way when the display connection breaks (a
// warning, then exit(1) from the event loop, without aboutToQuit); the objects of main() are
// still alive then. Make it after them, so that it is gone before they are.
class ExitHook {
  public:
    explicit ExitHook(std::function<void()> onExit);
    ~ExitHook();
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;
};

} // namespace estampor::platform
