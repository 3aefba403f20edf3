#pragma once
// SIGTERM, SIGHUP and SIGINT (a session that ends, a terminal that closes) delivered as a
// normal event on the GUI thread, so the program can end in order instead of dying.

#include <functional>

class QObject;

namespace estampor::platform {

// Installs the handlers once; `onSignal` runs in the event loop, in `context`'s thread.
void OnTerminationSignal(QObject* context, std::function<void()> onSignal);

// The application's quit request (the session manager ending the session, a quit asked from
// outside) runs `onQuit` instead of closing the windows one by one, since a window may refuse
// its close and so cancel the end. Lasts as long as `context`.
void OnQuitRequest(QObject* context, std::function<void()> onQuit);

} // namespace estampor::platform
