/*
 * Turns the desktop list into the names of the packages to install, and those into a French
 * sentence. The list is searched entry by entry in a fixed table; a match adds its backends after
 * the portal itself, while no match leaves the portal alone and selects a general text that names
 * the known choices.
 */
#include "platform/PortalAdvice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace estampor::platform {

namespace {

struct DesktopBackends {
    std::string_view desktop; // one entry of XDG_CURRENT_DESKTOP, compared without case
    // An empty string marks an unused slot and is skipped when the packages are collected.
    std::array<std::string_view, 2> backends;
};

// On Debian 12 the wlroots portal serves the screenshot but its file chooser and settings come
// from the GTK portal, without which xdg-desktop-portal gives up on the whole session.
constexpr std::array kDesktops{
    DesktopBackends{"GNOME", {"xdg-desktop-portal-gnome", ""}},
    DesktopBackends{"KDE", {"xdg-desktop-portal-kde", ""}},
    DesktopBackends{"sway", {"xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"}},
    DesktopBackends{"wlroots", {"xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"}},
    DesktopBackends{"river", {"xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"}},
    DesktopBackends{"Wayfire", {"xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"}},
    DesktopBackends{"labwc", {"xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"}},
};

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts keep negative char values away from tolower, which is undefined for them.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const DesktopBackends* Find(std::string_view currentDesktop) {
    // The first entry that names a known desktop wins: "ubuntu:GNOME" is GNOME.
    while (!currentDesktop.empty()) {
        const std::size_t colon = currentDesktop.find(':');
        // Without a colon, the count is npos and substr takes all that is left.
        const std::string_view entry = currentDesktop.substr(0, colon);
        for (const DesktopBackends& known : kDesktops) {
            if (SameName(entry, known.desktop)) {
                // The table has static storage, so the pointer stays valid after the return.
                return &known;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        currentDesktop.remove_prefix(colon + 1);
    }
    return nullptr;
}

std::string JoinedWithEt(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Only the last name is preceded by "et": three names read "a, b et c", two read "a et
            // b".
            text += i + 1 == names.size() ? " et " : ", ";
        }
        text += names[i];
    }
    return text;
}

} // namespace

PortalPackages PortalPackagesFor(std::string_view currentDesktop) {
    PortalPackages result;
    result.packages.emplace_back("xdg-desktop-portal");
    if (const DesktopBackends* known = Find(currentDesktop)) {
        result.desktopKnown = true;
        for (std::string_view backend : known->backends) {
            if (!backend.empty()) {
                result.packages.emplace_back(backend);
            }
        }
    }
    return result;
}

std::string PortalInstallAdvice(std::string_view currentDesktop) {
    const PortalPackages wanted = PortalPackagesFor(currentDesktop);
    if (!wanted.desktopKnown) {
        return "installez le paquet xdg-desktop-portal et le portail de votre bureau "
               "(xdg-desktop-portal-gnome pour GNOME, xdg-desktop-portal-kde pour KDE Plasma, "
               "xdg-desktop-portal-wlr et xdg-desktop-portal-gtk pour sway)";
    }
    // The plural always fits: every table entry has at least one backend, so a known desktop
    // yields two names or more.
    return "installez les paquets " + JoinedWithEt(wanted.packages);
}

} // namespace estampor::platform
