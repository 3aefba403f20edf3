#include "print/FooterText.h"

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace estampor {

namespace {

std::string LangInfo(nl_item item, locale_t locale) {
    const char* text = locale != nullptr ? nl_langinfo_l(item, locale) : nl_langinfo(item);
    return text != nullptr ? std::string(text) : std::string();
}

std::string Format(const std::string& format, const std::tm& localTime, locale_t locale) {
    if (format.empty()) {
        return {};
    }
    // strftime reports 0 both for "too small" and for an empty result; grow a few times only.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
        std::vector<char> buffer(size);
        const std::size_t n =
            locale != nullptr ? strftime_l(buffer.data(), buffer.size(), format.c_str(), &localTime, locale)
                              : std::strftime(buffer.data(), buffer.size(), format.c_str(), &localTime);
        if (n > 0) {
            return std::string(buffer.data(), n);
        }
    }
    return {};
}

bool Contains(const std::string& text, std::string_view what) {
    return text.find(what) != std::string::npos;
}

} // namespace

std::string LongTimeText(const std::tm& localTime, locale_t locale) {
    std::string format = LangInfo(T_FMT, locale);
    const bool twelveHour = Contains(format, "%I") || Contains(format, "%l");
    const bool hasMarker = Contains(format, "%p") || Contains(format, "%P") || Contains(format, "%r");
    if (format.empty() || (twelveHour && !hasMarker)) {
        const std::string ampm = LangInfo(T_FMT_AMPM, locale);
        if (!ampm.empty()) {
            format = ampm;
        }
    }
    if (format.empty()) {
        format = "%H:%M:%S";
    }
    return Format(format, localTime, locale);
}

std::string ShortDateText(const std::tm& localTime, locale_t locale) {
    std::string format = LangInfo(D_FMT, locale);
    if (format.empty()) {
        format = "%m/%d/%y";
    }
    return Format(format, localTime, locale);
}

std::string CurrentUserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) {
        bufferSize = 16384;
    }
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return std::string(kUnknownName);
    }
    return found->pw_name;
}

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0 || name[0] == '\0') {
        return std::string(kUnknownName);
    }
    name[HOST_NAME_MAX] = '\0'; // a truncated name need not be terminated
    return name;
}

std::string ComposeFooterText(const FooterChoices& choices, const std::tm& localTime,
                              std::string_view userName, std::string_view computerName, locale_t locale) {
    std::string text;
    if (choices.Imprime_Heure) {
        text += LongTimeText(localTime, locale);
        text += ' ';
    }
    if (choices.Imprime_Date) {
        text += ShortDateText(localTime, locale);
        text += ' ';
    }
    if (choices.Imprime_Usager) {
        text += userName;
        text += ' ';
    }
    if (choices.Imprime_Ordinateur) {
        text += computerName;
        text += ' ';
    }
    text += choices.Texte_a_Imprimer;
    return text;
}

std::string ComposeFooterText(const FooterChoices& choices, std::time_t now) {
    std::tm localTime{};
    localtime_r(&now, &localTime);
    // Names are asked only when printed, as the system call may be slow or fail.
    const std::string user = choices.Imprime_Usager ? CurrentUserName() : std::string();
    const std::string computer = choices.Imprime_Ordinateur ? ComputerName() : std::string();
    return ComposeFooterText(choices, localTime, user, computer);
}

namespace {
std::function<std::time_t()>& ClockOverride() {
    static std::function<std::time_t()> clock;
    return clock;
}
} // namespace

std::time_t FooterClockNow() {
    if (ClockOverride()) {
        return ClockOverride()();
    }
    return std::time(nullptr);
}

void SetFooterClock(std::function<std::time_t()> clock) {
    ClockOverride() = std::move(clock);
}

} // namespace estampor
