#pragma once
// Reading and writing the Settings record in estampor.ini.

#include "settings/Settings.h"

#include <QString>

namespace estampor {

class ProfileFile;

struct LoadedSettings {
    SettingsRecord record;
    bool Paysage = true; // state of the orientation button, stored under [Flag] Paysage
    // False when the path holds something the settings can be neither read from nor saved to
    // (a folder, a FIFO, a device, a link that must not be followed): the record has the
    // defaults and the save at close will fail, which the user is told once at start.
    bool CanBeKept = true;
};

// $XDG_CONFIG_HOME/estampor.ini (default ~/.config/estampor.ini, the home folder taken from
// the password database when HOME is unset or empty).
QString SettingsFilePath();

// Never fails: a missing or damaged file gives the defaults. Never creates the file, and never
// blocks (only a regular file is opened).
LoadedSettings ReadSettings(const QString& path);

// Writes every key in the fixed order and replaces the file atomically; unknown sections and
// lines are kept. Throws std::runtime_error("Impossible d'écrire dans <path>") and leaves the
// old file intact when it cannot be written.
void WriteSettings(const QString& path, const SettingsRecord& record, bool paysage);

} // namespace estampor
