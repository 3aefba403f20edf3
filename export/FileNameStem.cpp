#include "export/FileNameStem.h"

#include <langinfo.h>

#include <limits>

namespace estampor {

namespace {
bool UsesTwelveHourClock(const std::string& format) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] == '%') {
            const char c = format[i + 1];
            if (c == 'I' || c == 'l' || c == 'r' || c == 'p' || c == 'P') {
                return true;
            }
            ++i; // skip the conversion character, "%%" included
        }
    }
    return false;
}

std::string Format(const std::tm& local, const std::string& format) {
    if (format.empty()) {
        return {};
    }
    // strftime gives 0 both for "no room" and for an empty result; grow a few times, then
    // accept an empty text rather than loop on a format that yields nothing.
    std::string out(64, '\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t n = std::strftime(out.data(), out.size(), format.c_str(), &local);
        if (n > 0) {
            out.resize(n);
            return out;
        }
        out.resize(out.size() * 4);
    }
    return {};
}
} // namespace

TimeFormats LocaleTimeFormats() {
    TimeFormats formats;
    formats.shortDate = nl_langinfo(D_FMT);
    formats.longTime = nl_langinfo(T_FMT);
    const std::string ampm = nl_langinfo(T_FMT_AMPM);
    if (UsesTwelveHourClock(formats.longTime) && !ampm.empty()) {
        formats.longTime = ampm;
    }
    return formats;
}

std::string NameStem(const std::tm& local, std::int32_t counter, const TimeFormats& formats) {
    std::string text = Format(local, formats.shortDate);
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    if (!midnight) {
        text += ' ';
        text += Format(local, formats.longTime);
    }
    text += '_';
    text += std::to_string(counter);
    return ToFileNameSafe(text);
}

std::string ToFileNameSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+00A0 and U+202F (no-break and narrow no-break space) are blanks as well.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            out += '-';
            i += 1;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0xAF) {
            out += '-';
            i += 2;
            continue;
        }
        if (c == ':' || c == ' ' || c == '/' || c < 0x20 || c == 0x7F) {
            out += '-';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::int32_t NextFileCounter(std::int32_t counter) {
    return counter == std::numeric_limits<std::int32_t>::max() ? 1 : counter + 1;
}

} // namespace estampor
