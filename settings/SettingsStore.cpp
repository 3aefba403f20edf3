#include "settings/SettingsStore.h"

#include "settings/ProfileFile.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <cstdint>
#include <type_traits>
#include <variant>

namespace estampor {

namespace {
// $HOME, or the user's entry in the password database when it is unset or empty (a service or
// a stripped environment); "/" when neither knows.
QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return QFile::decodeName(found->pw_dir);
    }
    return QStringLiteral("/");
}

// A home of "/" must not give "//.config".
QString InFolder(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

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
// A choice is kept as its number, whatever the number (a later version may know more choices).
template <typename Choice>
requires std::is_enum_v<Choice> Choice ReadValue(const ProfileFile& ini, const QString& section,
                                                 const QString& key, Choice fallback) {
    return static_cast<Choice>(ini.ReadInteger(section, key, static_cast<std::int32_t>(fallback)));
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
template <typename Choice>
requires std::is_enum_v<Choice>
void WriteValue(ProfileFile& ini, const QString& section, const QString& key, Choice value) {
    ini.WriteInteger(section, key, static_cast<std::int32_t>(value));
}

} // namespace

QString SettingsFilePath() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        folder = InFolder(HomeFolder(), QStringLiteral(".config"));
    }
    return InFolder(folder, QStringLiteral("estampor.ini"));
}

LoadedSettings ReadSettings(const QString& path) {
    const ProfileFile ini(path);
    // Every value starts at its default; a key found in the file replaces it.
    LoadedSettings loaded;
    loaded.CanBeKept = ini.Usable();
    switch (ini.Why()) {
    case ProfileFile::Trouble::None:
        break;
    case ProfileFile::Trouble::NotRegular:
        loaded.Why = LoadedSettings::Trouble::NotRegular;
        break;
    case ProfileFile::Trouble::Unreadable:
        loaded.Why = LoadedSettings::Trouble::Unreadable;
        break;
    case ProfileFile::Trouble::TooLarge:
        loaded.Why = LoadedSettings::Trouble::TooLarge;
        break;
    }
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

void WriteSettings(const QString& path, const SettingsRecord& s, bool landscape) {
    ProfileFile ini(path);
    LoadedSettings values{s, landscape};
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
