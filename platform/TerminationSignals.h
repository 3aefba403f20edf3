#pragma once
// SIGTERM, SIGHUP and SIGINT (a session that ends, a terminal that closes) delivered as a
// normal event on the GUI thread, so the program can end in order instead of dying.

#include <functional>

class QObject;

namespace estampor::platform {

// Installs the handlers once; `onSignal` runs in the event loop, in `context`'s thread.
void OnTerminationSignal(QObject* context, std::function<void()> onSignal);

} // namespace estampor::platform
