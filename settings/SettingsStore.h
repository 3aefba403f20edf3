#pragma once
// Reading and writing the Settings record in estampor.ini.

#include "settings/Settings.h"

#include <QString>

namespace estampor {

class ProfileFile;

// $XDG_CONFIG_HOME/estampor.ini (default ~/.config/estampor.ini, the home folder taken from
// the password database when HOME is unset or empty).
QString SettingsFilePath();

// Never fails: a missing or damaged file gives the defaults. Never creates the file, and never
// blocks (only a regular file is opened).
LoadedSettings ReadSettings(const QString& path);

// Writes every key in the fixed order and replaces the file atomically; unknown sections and
// lines are kept. Throws std::runtime_error("Impossible d'écrire dans <path>") and leaves the
// old file intact when it cannot be written.
void WriteSettings(const QString& path, const SettingsRecord& record, bool landscape);

} // namespace estampor
