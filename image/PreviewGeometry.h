#pragma once
// The arithmetic of the main window: where the preview draws the picture, and the sizes
// that the resize rule and the enlarge command give the window. Plain C++, no Qt, so that
// the figures can be checked without a display.

#include <cstdint>

namespace estampor {

struct PreviewGeometry {
    // False when the scale could not be computed (an image of no size in fit mode):
    // nothing is drawn and the previous geometry is kept.
    bool Valid = false;
    double Scale = 0.0;
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;
    std::int32_t Width = 0;  // drawn width of the picture
    std::int32_t Height = 0; // drawn height of the picture

    // Something to draw: a valid geometry with a non-empty rectangle.
    bool Drawable() const { return Valid && Width > 0 && Height > 0; }
};

// The preview of an image of imageWidth x imageHeight in a box of boxWidth x boxHeight.
// screenProportional: the picture is scaled as the desktop it came from
// (referenceWidth x referenceHeight) would be; otherwise the picture itself fits the box.
PreviewGeometry ComputePreviewGeometry(std::int32_t boxWidth, std::int32_t boxHeight, std::int32_t imageWidth,
                                       std::int32_t imageHeight, bool screenProportional,
                                       double referenceWidth, double referenceHeight);

// The preview's place in the window's client area. The window manager has the last word on
// the window's size (a tiling one stretches it over the output, whatever the resize rule
// asked), so this is worked out from the size the window really has: the whole width, from
// the toolbar's foot down to the strip at the window's foot (the notice shown where the
// desktop has no notification area), never of negative size.
struct PreviewBoxPlace {
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const PreviewBoxPlace&, const PreviewBoxPlace&) = default;
};
PreviewBoxPlace PlacePreviewBox(std::int32_t clientWidth, std::int32_t clientHeight,
                                std::int32_t toolbarHeight, std::int32_t footHeight);

// The desktop's aspect ratio, width over height, held as a double.
double DesktopRatio(std::int32_t desktopWidth, std::int32_t desktopHeight);

// Client height that keeps the area under the toolbar in the desktop's proportions.
// Returns toolbarHeight + the rounded quotient; for a desktop of no size the toolbar height.
std::int32_t ResizedClientHeight(std::int32_t clientWidth, std::int32_t toolbarHeight,
                                 std::int32_t desktopWidth, std::int32_t desktopHeight);

// Client width given by the enlarge command: on a landscape desktop the window then fills
// nine tenths of the desktop's height, on a portrait one nine tenths of its width.
std::int32_t EnlargedClientWidth(std::int32_t toolbarHeight, std::int32_t desktopWidth,
                                 std::int32_t desktopHeight);

} // namespace estampor
