#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace estampor::platform {

// Which Debian packages give the screenshot portal on the running desktop, named from
// XDG_CURRENT_DESKTOP (a colon-separated list, "ubuntu:GNOME"). The portal itself comes first.
// An unknown desktop gets no backend: the message then lists the known ones.
struct PortalPackages {
    std::vector<std::string> packages; // xdg-desktop-portal, then the backends the desktop needs
    bool desktopKnown = false;
};

PortalPackages PortalPackagesFor(std::string_view currentDesktop);

// The French advice that ends the portal's error messages: "installez les paquets ..."
std::string PortalInstallAdvice(std::string_view currentDesktop);

} // namespace estampor::platform
