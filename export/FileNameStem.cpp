/*
 * Joins date, time and counter into one text and only then makes it fit for a file name, so that
 * separators coming from the regional formats are replaced too.
 */
#include "export/FileNameStem.h"

#include <limits>

namespace estampor {

std::string NameStem(const std::tm& local, std::int32_t counter, const RegionalFormats& formats) {
    std::string text = ShortDateText(local, formats);
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    if (!midnight) {
        text += ' ';
        text += LongTimeText(local, formats);
    }
    text += '_';
    text += std::to_string(counter);
    return ToFileNameSafe(text);
}

std::string ToFileNameSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 where char is signed.
        const auto c = static_cast<unsigned char>(text[i]);
        // U+00A0 and U+202F (no-break and narrow no-break space) are blanks as well.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            out += '-';
            // Together with the loop's own step this passes both bytes of U+00A0, so the pair
            // gives one '-'.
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

// 2147483647 gives 1; the test comes before the addition, which would overflow.
std::int32_t NextFileCounter(std::int32_t counter) {
    return counter == std::numeric_limits<std::int32_t>::max() ? 1 : counter + 1;
}

} // namespace estampor
