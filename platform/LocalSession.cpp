/*
 * Reads the user's name, the host's name and the regional date and time formats from the C
 * library, and renders times with them. RegionalFormatsOf leaves neither format empty;
 * ShortDateText and LongTimeText hand one of them, with the locale it came from, to
 * FormatLocalTime. SystemSession wraps the queries in callables, so each value is read when a
 * caller asks for it.
 */
#include "platform/LocalSession.h"

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace estampor {

namespace {

// The text is copied at once, since a later nl_langinfo call may overwrite the library's own
// storage.
std::string LangInfo(nl_item item, locale_t locale) {
    const char* text = locale != nullptr ? nl_langinfo_l(item, locale) : nl_langinfo(item);
    return text != nullptr ? std::string(text) : std::string();
}

// Whether a strftime format uses one of `conversions` (a "%%" is a plain percent sign).
bool Uses(const std::string& format, std::string_view conversions) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] == '%') {
            if (conversions.find(format[i + 1]) != std::string_view::npos) {
                return true;
            }
            // Steps over the character after the percent sign, so that "%%" is consumed as a pair:
            // in "%%I" the second '%' is not joined to the 'I', and the answer is false.
            ++i;
        }
    }
    return false;
}

} // namespace

RegionalFormats RegionalFormatsOf(locale_t locale) {
    RegionalFormats formats;
    formats.Locale = locale;
    formats.ShortDate = LangInfo(D_FMT, locale);
    if (formats.ShortDate.empty()) {
        formats.ShortDate = "%m/%d/%y";
    }
    formats.LongTime = LangInfo(T_FMT, locale);
    // %r is the 12-hour time with its marker already.
    const bool twelveHour = Uses(formats.LongTime, "Il");
    const bool marker = Uses(formats.LongTime, "pPr");
    // "%I:%M:%S" gives way to the locale's AM/PM format, while "%I:%M:%S %p" and "%H:%M:%S" stay.
    // Where the locale has no AM/PM format, T_FMT is kept.
    if (formats.LongTime.empty() || (twelveHour && !marker)) {
        const std::string ampm = LangInfo(T_FMT_AMPM, locale);
        if (!ampm.empty()) {
            formats.LongTime = ampm;
        }
    }
    if (formats.LongTime.empty()) {
        formats.LongTime = "%H:%M:%S";
    }
    return formats;
}

std::string FormatLocalTime(const std::tm& local, const std::string& format, locale_t locale) {
    if (format.empty()) {
        return {};
    }
    // strftime reports 0 both for "too small" and for an empty result; grow a few times, then
    // accept an empty text rather than loop on a format that yields nothing.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
        // The sizes tried are 64, 256, 1024 and 4096 bytes.
        std::vector<char> buffer(size);
        const std::size_t n = locale != nullptr
                                  ? strftime_l(buffer.data(), buffer.size(), format.c_str(), &local, locale)
                                  : std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
        if (n > 0) {
            return std::string(buffer.data(), n);
        }
    }
    return {};
}

std::string ShortDateText(const std::tm& local, const RegionalFormats& formats) {
    return FormatLocalTime(local, formats.ShortDate, formats.Locale);
}

std::string LongTimeText(const std::tm& local, const RegionalFormats& formats) {
    return FormatLocalTime(local, formats.LongTime, formats.Locale);
}

std::string CurrentUserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) {
        bufferSize = 16384;
    }
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a zero result and a null `found`, hence both tests. The
    // entry's strings lie in `buffer`, so the name is returned as a copy.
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

LocalSession SystemSession() {
    return {[] { return std::time(nullptr); }, [] { return CurrentUserName(); },
            [] { return ComputerName(); }, [] { return RegionalFormatsOf(); }};
}

} // namespace estampor
