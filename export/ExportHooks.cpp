/*
 * Keeps the replaceable save dialog and clock in function-local statics, built on first use;
 * ExportNow asks the clock at each call and uses std::time when none is set.
 */
#include "export/ExportHooks.h"

namespace estampor {

namespace {
SaveDialogRunner& Runner() {
    static SaveDialogRunner runner;
    return runner;
}
ExportClock& Clock() {
    static ExportClock clock;
    return clock;
}
} // namespace

void SetSaveDialogRunner(SaveDialogRunner runner) { Runner() = std::move(runner); }
const SaveDialogRunner& SaveDialogRunnerHook() { return Runner(); }

void SetExportClock(ExportClock clock) { Clock() = std::move(clock); }
std::time_t ExportNow() { return Clock() ? Clock()() : std::time(nullptr); }

} // namespace estampor
