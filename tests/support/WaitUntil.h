#pragma once
// The one wait of the tests: the event loop runs until the condition holds, so a test waits
// for what it expects to happen, never for a fixed time.

#include <QtCore/qtestsupport_core.h>

#include <functional>

namespace estampor::test {

// False when the condition still does not hold after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace estampor::test
