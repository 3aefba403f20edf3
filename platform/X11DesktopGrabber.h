#pragma once
// The grab on an X11 display: the root window read through X11ScreenReader (MIT-SHM where the
// server offers it), answered before Request returns.

#include "platform/DesktopGrabber.h"

#include <memory>
#include <string>

namespace estampor::platform {

class X11ScreenReader;

class X11DesktopGrabber final : public DesktopGrabber {
  public:
    // `displayName`: the display Qt runs on (empty: $DISPLAY). The connection is opened at the
    // first request, so a display that cannot be read is reported as that grab's failure.
    explicit X11DesktopGrabber(std::string displayName);
    ~X11DesktopGrabber() override;

    bool Request(const QRect& desktop, Done done) override;
    bool Pending() const override { return pending_; }
    void Warm() override;

  private:
    std::string displayName_;
    std::unique_ptr<X11ScreenReader> screen_;
    bool pending_ = false;
};

} // namespace estampor::platform
