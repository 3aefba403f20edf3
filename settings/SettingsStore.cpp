#include "settings/SettingsStore.h"

#include "settings/ProfileFile.h"

#include <QDir>

#include <cstdint>
#include <variant>

namespace estampor {

namespace {

QString ReadValue(const ProfileFile& ini, const QString& section, const QString& key,
                  const QString& fallback) {
    return ini.ReadString(section, key, fallback);
}
std::int32_t ReadValue(const ProfileFile& ini, const QString& section, const QString& key,
                       std::int32_t fallback) {
    return ini.ReadInteger(section, key, fallback);
}
bool ReadValue(const ProfileFile& ini, const QString& section, const QString& key, bool fallback) {
    return ini.ReadBool(section, key, fallback);
}

void WriteValue(ProfileFile& ini, const QString& section, const QString& key, const QString& value) {
    ini.WriteString(section, key, value);
}
void WriteValue(ProfileFile& ini, const QString& section, const QString& key, std::int32_t value) {
    ini.WriteInteger(section, key, value);
}
void WriteValue(ProfileFile& ini, const QString& section, const QString& key, bool value) {
    ini.WriteBool(section, key, value);
}

} // namespace

QString SettingsFilePath() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        folder = QDir::homePath() + QStringLiteral("/.config");
    }
    return folder + QStringLiteral("/estampor.ini");
}

LoadedSettings ReadSettings(const QString& path) {
    const ProfileFile ini(path);
    // Every value starts at its default; a key found in the file replaces it.
    LoadedSettings loaded;
    const auto read = [&](const SettingKey& k) {
        std::visit(
            [&](auto value) {
                auto& field = value(loaded);
                field = ReadValue(ini, QString::fromLatin1(k.section), QString::fromLatin1(k.key), field);
            },
            k.value);
    };
    for (const SettingKey& k : kSettingKeys) {
        if (k.readOnlyWhen == nullptr) {
            read(k);
        }
    }
    // The counter and the printer are carried over only when their memory is switched on.
    for (const SettingKey& k : kSettingKeys) {
        if (k.readOnlyWhen != nullptr && loaded.record.*k.readOnlyWhen) {
            read(k);
        }
    }
    return loaded;
}

void WriteSettings(const QString& path, const SettingsRecord& s, bool paysage) {
    ProfileFile ini(path);
    LoadedSettings values{s, paysage};
    for (const SettingKey& k : kSettingKeys) {
        std::visit(
            [&](auto value) {
                WriteValue(ini, QString::fromLatin1(k.section), QString::fromLatin1(k.key), value(values));
            },
            k.value);
    }

    // One atomic replacement for the whole sequence: a failure leaves the old file complete.
    ini.Save();
}

} // namespace estampor
