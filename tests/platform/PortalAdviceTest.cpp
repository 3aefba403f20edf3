/*
 * Checks which packages a desktop is told to install for its screenshot portal. Each table row
 * pairs a desktop string, with colons between entries as in XDG_CURRENT_DESKTOP, with the package
 * list and the French sentence expected for it. One parameterized body gives the same string to
 * both functions, so the list and the sentence can't drift apart unnoticed. The string is passed
 * in as an argument, so the rows set no environment variable and need no order.
 */
#include "platform/PortalAdvice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace estampor::platform {
namespace {

struct AdviceCase {
    const char* currentDesktop;
    // Compared as a whole vector, so order counts: the portal itself comes first, then its
    // backends.
    std::vector<std::string> packages;
    const char* advice;
};

class PortalAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PortalAdviceTest, NamesWhatTheRunningDesktopNeeds) {
    const AdviceCase& c = GetParam();
    EXPECT_EQ(PortalPackagesFor(c.currentDesktop).packages, c.packages);
    EXPECT_EQ(PortalInstallAdvice(c.currentDesktop), c.advice);
}

// Shared by the rows whose desktop isn't recognised. Their package list names only the portal,
// while the sentence offers the backends of three desktops.
const char* const kUnknownAdvice =
    "installez le paquet xdg-desktop-portal et le portail de votre bureau (xdg-desktop-portal-gnome "
    "pour GNOME, xdg-desktop-portal-kde pour KDE Plasma, xdg-desktop-portal-wlr et "
    "xdg-desktop-portal-gtk pour sway)";

// "ubuntu:GNOME" has an unknown entry and a known one, and gets the GNOME backend. "SWAY" shows
// that case doesn't matter.
INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalAdviceTest,
    ::testing::Values(
        AdviceCase{"GNOME",
                   {"xdg-desktop-portal", "xdg-desktop-portal-gnome"},
                   "installez les paquets xdg-desktop-portal et xdg-desktop-portal-gnome"},
        AdviceCase{"ubuntu:GNOME",
                   {"xdg-desktop-portal", "xdg-desktop-portal-gnome"},
                   "installez les paquets xdg-desktop-portal et xdg-desktop-portal-gnome"},
        AdviceCase{"KDE",
                   {"xdg-desktop-portal", "xdg-desktop-portal-kde"},
                   "installez les paquets xdg-desktop-portal et xdg-desktop-portal-kde"},
        AdviceCase{
            "sway",
            {"xdg-desktop-portal", "xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"},
            "installez les paquets xdg-desktop-portal, xdg-desktop-portal-wlr et xdg-desktop-portal-gtk"},
        AdviceCase{
            "SWAY",
            {"xdg-desktop-portal", "xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"},
            "installez les paquets xdg-desktop-portal, xdg-desktop-portal-wlr et xdg-desktop-portal-gtk"},
        AdviceCase{
            "river",
            {"xdg-desktop-portal", "xdg-desktop-portal-wlr", "xdg-desktop-portal-gtk"},
            "installez les paquets xdg-desktop-portal, xdg-desktop-portal-wlr et xdg-desktop-portal-gtk"},
        // An unknown first entry does not hide a known one after it.
        AdviceCase{"Custom:KDE",
                   {"xdg-desktop-portal", "xdg-desktop-portal-kde"},
                   "installez les paquets xdg-desktop-portal et xdg-desktop-portal-kde"},
        // Not a match by prefix: GNOME-Flashback runs no GNOME Shell.
        AdviceCase{"GNOME-Flashback", {"xdg-desktop-portal"}, kUnknownAdvice},
        AdviceCase{"XFCE", {"xdg-desktop-portal"}, kUnknownAdvice},
        AdviceCase{"", {"xdg-desktop-portal"}, kUnknownAdvice},
        AdviceCase{":", {"xdg-desktop-portal"}, kUnknownAdvice}));

} // namespace
} // namespace estampor::platform
