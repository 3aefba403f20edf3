#pragma once
// What the local session tells about itself: the user's and the computer's names and the
// regional formats of dates and times. Plain C library calls, no Qt, so that the footer and the
// file names are composed and tested without a display.

#include <ctime>
#include <functional>
#include <locale.h>
#include <string>
#include <string_view>

namespace estampor {

// Given for a name the system cannot give.
inline constexpr std::string_view kUnknownName = "(inconnu)";

// The user's short date and long time, as strftime formats of one LC_TIME locale.
struct RegionalFormats {
    std::string ShortDate;
    std::string LongTime;
    // Where the month names and the AM/PM marker come from; null: the process's LC_TIME.
    locale_t Locale = nullptr;
};

// The formats of `locale` (null: the process's LC_TIME, set from the environment at start):
// nl_langinfo(D_FMT), and T_FMT, or T_FMT_AMPM where T_FMT counts hours on a 12-hour clock
// without its AM/PM marker (or is empty), so that a 12-hour time always says which half.
RegionalFormats RegionalFormatsOf(locale_t locale = nullptr);

// strftime of one format in the formats' locale; empty for an empty format.
std::string FormatLocalTime(const std::tm& local, const std::string& format, locale_t locale = nullptr);
std::string ShortDateText(const std::tm& local, const RegionalFormats& formats);
std::string LongTimeText(const std::tm& local, const RegionalFormats& formats);

// Login name of the real user id, asked afresh each time; "(inconnu)" when unknown.
std::string CurrentUserName();
// The host's name; "(inconnu)" when it cannot be read.
std::string ComputerName();

// The local session as the commands ask it: the clock, the names and the formats. The program
// uses SystemSession(); tests give a fixed clock or fixed names.
struct LocalSession {
    std::function<std::time_t()> Now;
    std::function<std::string()> UserName;
    std::function<std::string()> HostName;
    std::function<RegionalFormats()> Formats;
};
LocalSession SystemSession();

} // namespace estampor
