// The footer line: order, blanks, regional formats, names and the job's clock.
#include "print/FooterText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace estampor {
namespace {

// 1 May 2003, 09:05:07 (or 21:05:07).
std::tm MayDay(int hour = 9) {
    std::tm t{};
    t.tm_year = 2003 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_wday = 4;
    // Formatting does not work out these two fields, so they must agree with the date: 1 May 2003
    // was a Thursday (Sunday is 0), and 31 + 28 + 31 + 30 = 120 days came before it.
    t.tm_yday = 120;
    return t;
}

// Owns a locale handle without changing the process's own locale, which the job clock test needs
// to stay C. The handle is null when the locale is not installed, so tests check it first, and
// copying is barred because two owners would free it twice.
class Locale {
  public:
    explicit Locale(const char* name) : handle_(newlocale(LC_ALL_MASK, name, nullptr)) {}
    ~Locale() {
        if (handle_ != nullptr) {
            freelocale(handle_);
        }
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
    locale_t get() const { return handle_; }

  private:
    locale_t handle_;
};

// A command that cannot be started gives an empty string, which the callers rule out before
// comparing. Long lines arrive in pieces and are joined; only the line ends at the very end are
// cut.
std::string CommandOutput(const char* command) {
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

TEST(FooterText, FrenchFooterWithEveryPart) {
    const Locale french("fr_FR.UTF-8");
    ASSERT_NE(french.get(), nullptr)
        << "the fr_FR.UTF-8 locale must be generated (packaging/install-deps.sh)";
    // The four switches stand for time, date, user and computer, in the order in which they are
    // printed, followed by the free text.
    FooterChoices all{true, true, true, true, "Service"};
    EXPECT_EQ(ComposeFooterText(all, MayDay(), "usager1", "POSTE1", RegionalFormatsOf(french.get())),
              "09:05:07 01/05/2003 usager1 POSTE1 Service");
}

TEST(FooterText, EachPartInOrderFollowedByOneBlank) {
    const Locale french("fr_FR.UTF-8");
    ASSERT_NE(french.get(), nullptr);
    struct Case {
        FooterChoices choices;
        const char* expected;
    };
    // The blank belongs to each of the first four parts, even when nothing follows: the date alone
    // gives "01/05/2003 ". The free text gets none and keeps its own blanks untouched.
    const Case cases[] = {
        {{false, false, false, false, ""}, ""},
        {{false, true, false, false, ""}, "01/05/2003 "},
        {{true, false, false, false, ""}, "09:05:07 "},
        {{false, false, true, false, ""}, "usager1 "},
        {{false, false, false, true, ""}, "POSTE1 "},
        {{false, false, false, false, "Service"}, "Service"},
        {{false, false, false, false, "  deux  blancs "}, "  deux  blancs "},
        {{true, false, false, true, "Salle é"}, "09:05:07 POSTE1 Salle é"},
        {{false, true, true, false, ""}, "01/05/2003 usager1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(
            ComposeFooterText(c.choices, MayDay(), "usager1", "POSTE1", RegionalFormatsOf(french.get())),
            c.expected);
    }
}

TEST(FooterText, TimeAndDateFollowTheLocale) {
    struct Case {
        const char* locale;
        int hour;
        const char* time;
        const char* date;
    };
    // Day and month differ, so a swap shows: 1 May is 01/05 in French but 05/01 in the other two.
    // The hour 21 tells a 24-hour clock from a 12-hour one, where it becomes 09 with PM.
    const Case cases[] = {
        {"fr_FR.UTF-8", 21, "21:05:07", "01/05/2003"},
        {"C", 9, "09:05:07", "05/01/03"},
        // A 12-hour locale shows the marker.
        {"en_US.UTF-8", 9, "09:05:07 AM", "05/01/2003"},
        {"en_US.UTF-8", 21, "09:05:07 PM", "05/01/2003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.hour));
        const Locale locale(c.locale);
        ASSERT_NE(locale.get(), nullptr);
        EXPECT_EQ(LongTimeText(MayDay(c.hour), RegionalFormatsOf(locale.get())), c.time);
        EXPECT_EQ(ShortDateText(MayDay(c.hour), RegionalFormatsOf(locale.get())), c.date);
    }
}

TEST(FooterText, NamesAreTheLoginAndHostNames) {
    // The expected names come from system commands, independent of the functions under test.
    const std::string login = CommandOutput("id -un");
    const std::string host = CommandOutput("uname -n");
    ASSERT_FALSE(login.empty());
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(CurrentUserName(), login);
    EXPECT_EQ(ComputerName(), host);
}

TEST(FooterText, JobClockFixesTheTimeAndCanBeRestored) {
    // Under the process's locale (C here) and UTC, the fixed instant reads 09:05:07 05/01/03.
    const char* oldTz = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer that getenv returned; afterwards
    // oldTz serves only to tell set from unset.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new zone. From here to the restoring at the end only EXPECT
    // is used, since a failing ASSERT would leave the test with TZ still changed.
    tzset();
    LocalSession session = SystemSession();
    // 1 May 2003 is 12173 days after the epoch: 12173 * 86400 = 1051747200, and 9 h 5 min 7 s add
    // 32707, which makes 1051779907.
    session.Now = [] { return std::time_t{1051779907}; };
    EXPECT_EQ(session.Now(), 1051779907);
    FooterChoices choices{true, true, true, true, "Service"};
    EXPECT_EQ(ComposeFooterText(choices, session),
              "09:05:07 05/01/03 " + CurrentUserName() + " " + ComputerName() + " Service");

    // A new session must still follow the real clock: replacing Now above touched one object only.
    // The reading is held between two calls of time, so a second that passes meanwhile does no
    // harm.
    const LocalSession system = SystemSession();
    const std::time_t before = std::time(nullptr);
    const std::time_t now = system.Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
    // An unset TZ is removed again and not set to an empty value, which the C library would treat
    // differently.
    if (oldTz != nullptr) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
} // namespace estampor
