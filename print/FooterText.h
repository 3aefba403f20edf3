#pragma once
// The footer line of a print job: time, date, user and computer names and a free text,
// each when its setting asks for it, in the user's regional formats. A pure function of its
// inputs: the clock, the names and the formats come from the local session.

#include "platform/LocalSession.h"

#include <ctime>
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

// Composes the footer in its fixed order: time, date, user, computer (each followed by one
// blank), then the free text unchanged.
std::string ComposeFooterText(const FooterChoices& choices, const std::tm& localTime,
                              std::string_view userName, std::string_view computerName,
                              const RegionalFormats& formats);
// The footer of a job that starts now in `session`; the names are asked only when printed, as
// the system calls may be slow or fail.
std::string ComposeFooterText(const FooterChoices& choices, const LocalSession& session);

} // namespace estampor
