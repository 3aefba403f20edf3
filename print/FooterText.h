#pragma once
// The footer line of a print job: time, date, user and computer names and a free text,
// each when its setting asks for it, in the user's regional formats.

#include <clocale>
#include <ctime>
#include <functional>
#include <locale.h>
#include <string>
#include <string_view>

namespace estampor {

struct FooterChoices {
    bool Imprime_Heure = false;
    bool Imprime_Date = false;
    bool Imprime_Usager = false;
    bool Imprime_Ordinateur = false;
    std::string Texte_a_Imprimer; // UTF-8
};

// Printed for a name the system cannot give.
inline constexpr std::string_view kUnknownName = "(inconnu)";

// A locale of 0 means the process's own LC_TIME (set from the environment at start).
// The long time: the locale's time format, or its 12-hour form with the AM/PM marker where the
// locale's time format counts hours on a 12-hour clock without one.
std::string LongTimeText(const std::tm& localTime, locale_t locale = nullptr);
// The short date: the locale's date format.
std::string ShortDateText(const std::tm& localTime, locale_t locale = nullptr);

// Login name of the real user id, asked afresh each time; "(inconnu)" when unknown.
std::string CurrentUserName();
// The host's name; "(inconnu)" when it cannot be read.
std::string ComputerName();

// Composes the footer in its fixed order: time, date, user, computer (each followed by one
// blank), then the free text unchanged.
std::string ComposeFooterText(const FooterChoices& choices, const std::tm& localTime,
                              std::string_view userName, std::string_view computerName,
                              locale_t locale = nullptr);
// The same with the real user and computer names and the local time of `now`.
std::string ComposeFooterText(const FooterChoices& choices, std::time_t now);

// The clock a print job reads when it starts; tests replace it to fix the printed time.
std::time_t FooterClockNow();
// An empty function restores the system clock.
void SetFooterClock(std::function<std::time_t()> clock);

} // namespace estampor
