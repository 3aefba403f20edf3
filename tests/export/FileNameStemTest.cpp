#include "export/FileNameStem.h"

#include "tests/export/TestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

namespace estampor {
namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    return test::LocalCalendarTime(year, month, day, hour, minute, second);
}

// Switches LC_TIME for one test and puts the previous one back.
class TimeLocale {
  public:
    explicit TimeLocale(const char* name) {
        previous_ = std::setlocale(LC_TIME, nullptr);
        ok_ = std::setlocale(LC_TIME, name) != nullptr;
    }
    ~TimeLocale() { std::setlocale(LC_TIME, previous_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

TEST(NameStem, DateBlankTimeUnderscoreCounterWithSeparatorsReplaced) {
    TimeLocale c("C");
    const RegionalFormats iso{"%Y-%m-%d", "%H:%M:%S"};
    const struct {
        std::tm when;
        std::int32_t counter;
        RegionalFormats formats;
        const char* stem;
    } cases[] = {
        {At(2003, 5, 14, 13, 45, 12), 7, iso, "2003-05-14-13-45-12_7"},
        {At(2003, 5, 14, 13, 45, 12), 8, iso, "2003-05-14-13-45-12_8"}, // same second, next counter
        // exactly midnight: the blank and the time are left out
        {At(2003, 5, 14, 0, 0, 0), 7, iso, "2003-05-14_7"},
        // one second either side of midnight keeps the time
        {At(2003, 5, 14, 0, 0, 1), 7, iso, "2003-05-14-00-00-01_7"},
        {At(2003, 5, 13, 23, 59, 59), 7, iso, "2003-05-13-23-59-59_7"},
        {At(2003, 5, 14, 12, 0, 0), 1, iso, "2003-05-14-12-00-00_1"},
        // a '/' of the date format cannot stand in a file name
        {At(2003, 5, 14, 13, 45, 12), 7, {"%d/%m/%Y", "%H:%M:%S"}, "14-05-2003-13-45-12_7"},
        {At(2003, 5, 14, 13, 45, 12), 7, {"%m/%d/%y", "%I:%M:%S %p"}, "05-14-03-01-45-12-PM_7"},
        {At(2003, 5, 14, 13, 45, 12), -3, iso, "2003-05-14-13-45-12_-3"},
        {At(2003, 5, 14, 13, 45, 12), std::numeric_limits<std::int32_t>::max(), iso,
         "2003-05-14-13-45-12_2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameStem(c.when, c.counter, c.formats), c.stem);
    }
}

TEST(NameStem, FollowsTheUsersLocale) {
    const struct {
        const char* locale;
        const char* stem;
    } cases[] = {
        {"C", "05-14-03-13-45-12_7"},
        {"fr_FR.UTF-8", "14-05-2003-13-45-12_7"},
        // 12-hour locale: the AM/PM form of the time
        {"en_US.UTF-8", "05-14-2003-01-45-12-PM_7"},
    };
    for (const auto& c : cases) {
        TimeLocale locale(c.locale);
        if (!locale.ok()) {
            ADD_FAILURE() << "locale " << c.locale
                          << " is not installed (bash packaging/install-deps.sh --tests)";
            continue;
        }
        EXPECT_EQ(NameStem(At(2003, 5, 14, 13, 45, 12), 7, RegionalFormatsOf()), c.stem) << c.locale;
        EXPECT_EQ(NameStem(At(2003, 5, 14, 0, 0, 0), 7, RegionalFormatsOf()).find_first_of(":/ "),
                  std::string::npos)
            << c.locale;
    }
}

TEST(NameStem, OnlyCharactersThatCannotStandInAFileNameAreReplaced) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a:b c/d", "a-b-c-d"},
        {"tab\there\nnl\rcr\x7f", "tab-here-nl-cr-"},
        {"13\xC2\xA0h", "13-h"},              // no-break space
        {"1:02\xE2\x80\xAFPM", "1-02-PM"},    // narrow no-break space
        {"mai-été.\\_", "mai-été.\\_"},       // letters, dots, backslash: allowed on Linux
        {"2003年05月14日", "2003年05月14日"}, // multibyte characters pass untouched
        {"\xC2", "\xC2"},                     // a cut sequence is left as is, not read past the end
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToFileNameSafe(c.in), c.out) << c.in;
    }
}

TEST(FileCounter, AdvancesByOneAndNeverOverflows) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::int32_t before, after;
    } cases[] = {{1, 2}, {0, 1}, {-1, 0}, {kMin, kMin + 1}, {kMax - 1, kMax}, {kMax, 1}};
    for (const auto c : cases) {
        EXPECT_EQ(NextFileCounter(c.before), c.after) << c.before;
    }
}

} // namespace
} // namespace estampor
