#include "platform/DesktopGrabberFactory.h"

#include "platform/PortalDesktopGrabber.h"
#include "platform/X11DesktopGrabber.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

// After Qt: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

#include <string>
#include <utility>

namespace estampor::platform {

namespace {

// Answers every request at once with the same failure.
class RefusingGrabber final : public DesktopGrabber {
  public:
    explicit RefusingGrabber(QString reason) : reason_(std::move(reason)) {}

    bool Request(const QRect&, Done done) override {
        GrabOutcome outcome;
        outcome.kind = GrabOutcome::Kind::Failed;
        outcome.error = reason_;
        done(std::move(outcome));
        return true;
    }
    bool Pending() const override { return false; }

  private:
    QString reason_;
};

} // namespace

std::unique_ptr<DesktopGrabber> MakeDesktopGrabber() {
    // On a Wayland desktop only the compositor can read the screen, even for a program that
    // runs through Xwayland (whose root window shows no other program's pixels).
    if (IsWaylandSession()) {
        return std::make_unique<PortalDesktopGrabber>();
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        // Our own connection to the same display as Qt's (Qt may have been given -display).
        std::string displayName;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && x11->display() != nullptr) {
            displayName = XDisplayString(x11->display());
        }
        return std::make_unique<X11DesktopGrabber>(std::move(displayName));
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        return std::make_unique<RefusingGrabber>(
            QStringLiteral("La capture de l'écran n'est pas possible sur un bureau Wayland"));
    }
    return std::make_unique<RefusingGrabber>(
        QStringLiteral("La capture de l'écran n'est pas possible sur cet affichage (%1)").arg(platform));
}

} // namespace estampor::platform
