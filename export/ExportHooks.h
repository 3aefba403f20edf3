#pragma once
// What the save command asks of its surroundings, replaceable by tests: the save dialog (a
// person picks the file) and the clock (the name stem depends on the second).

#include <QString>

#include <ctime>
#include <functional>
#include <optional>

namespace estampor {

// The save dialog as the save command configures it before each showing.
struct SaveDialogRequest {
    QString title;         // "Enregistre l'image sous..."
    QString filter;        // "Image (*.jpg)"
    QString defaultSuffix; // "jpg", added to a name typed without one
    QString initialFolder; // empty: the dialog opens where the system decides
    QString proposedName;  // "im" + stem + ".jpg"
};

// Shows the dialog; the chosen path, or nothing when the user cancelled.
using SaveDialogRunner = std::function<std::optional<QString>(const SaveDialogRequest&)>;
// An empty runner restores the real dialog.
void SetSaveDialogRunner(SaveDialogRunner runner);
const SaveDialogRunner& SaveDialogRunnerHook();

// The current time for the name stem; an empty clock restores std::time.
using ExportClock = std::function<std::time_t()>;
void SetExportClock(ExportClock clock);
std::time_t ExportNow();

} // namespace estampor
