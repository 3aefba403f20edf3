/*
 * Appends the chosen parts to one string; the session overload gathers clock, names and formats,
 * then leaves the composing to the other overload.
 */
#include "print/FooterText.h"

namespace estampor {

std::string ComposeFooterText(const FooterChoices& choices, const std::tm& localTime,
                              std::string_view userName, std::string_view computerName,
                              const RegionalFormats& formats) {
    std::string text;
    if (choices.Imprime_Heure) {
        text += LongTimeText(localTime, formats);
        text += ' ';
    }
    if (choices.Imprime_Date) {
        text += ShortDateText(localTime, formats);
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
    // User "ana" and text "Page" give "ana Page"; with an empty text the blank stays at the end,
    // "ana ".
    text += choices.Texte_a_Imprimer;
    return text;
}

std::string ComposeFooterText(const FooterChoices& choices, const LocalSession& session) {
    // One reading of the clock serves both time and date, so they agree even around midnight.
    const std::time_t now = session.Now();
    std::tm localTime{};
    localtime_r(&now, &localTime);
    // An unasked name stays empty and is never appended, since the same flag is tested again
    // there.
    const std::string user = choices.Imprime_Usager ? session.UserName() : std::string();
    const std::string computer = choices.Imprime_Ordinateur ? session.HostName() : std::string();
    return ComposeFooterText(choices, localTime, user, computer, session.Formats());
}

} // namespace estampor
