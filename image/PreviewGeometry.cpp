#include "image/PreviewGeometry.h"

#include "numeric/RoundEven.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace estampor {

PreviewGeometry ComputePreviewGeometry(std::int32_t boxWidth, std::int32_t boxHeight, std::int32_t imageWidth,
                                       std::int32_t imageHeight, bool screenProportional,
                                       double referenceWidth, double referenceHeight) {
    PreviewGeometry g;
    // The ratios are worked out in extended precision; only the chosen scale is kept as a double.
    long double sx = 0;
    long double sy = 0;
    if (screenProportional) {
        sx = static_cast<long double>(boxWidth) / static_cast<long double>(referenceWidth);
        sy = static_cast<long double>(boxHeight) / static_cast<long double>(referenceHeight);
    } else {
        // An image of no width or height divides by zero here: an infinite ratio is harmless
        // as long as the other one is finite, which the check below sorts out.
        sx = static_cast<long double>(boxWidth) / static_cast<long double>(imageWidth);
        sy = static_cast<long double>(boxHeight) / static_cast<long double>(imageHeight);
    }
    const double scale = static_cast<double>(sx >= sy ? sy : sx);
    if (!std::isfinite(scale) || scale < 0) {
        return g;
    }
    g.Valid = true;
    g.Scale = scale;
    g.Width = RoundEven(static_cast<long double>(imageWidth) * scale);
    g.Height = RoundEven(static_cast<long double>(imageHeight) * scale);
    // div truncates toward zero; done in 64 bits so a picture wider than the box cannot overflow.
    g.OffsetX = static_cast<std::int32_t>((static_cast<std::int64_t>(boxWidth) - g.Width) / 2);
    g.OffsetY = static_cast<std::int32_t>((static_cast<std::int64_t>(boxHeight) - g.Height) / 2);
    return g;
}

PreviewBoxPlace PlacePreviewBox(std::int32_t clientWidth, std::int32_t clientHeight,
                                std::int32_t toolbarHeight, std::int32_t footHeight) {
    PreviewBoxPlace place;
    place.Top = std::max<std::int32_t>(toolbarHeight, 0);
    place.Width = std::max<std::int32_t>(clientWidth, 0);
    // In 64 bits: a foot and a toolbar of any size cannot overflow the difference.
    const std::int64_t height =
        static_cast<std::int64_t>(clientHeight) - place.Top - std::max<std::int32_t>(footHeight, 0);
    place.Height = static_cast<std::int32_t>(std::max<std::int64_t>(height, 0));
    return place;
}

double DesktopRatio(std::int32_t desktopWidth, std::int32_t desktopHeight) {
    return static_cast<double>(static_cast<long double>(desktopWidth) /
                               static_cast<long double>(desktopHeight));
}

std::int32_t ResizedClientHeight(std::int32_t clientWidth, std::int32_t toolbarHeight,
                                 std::int32_t desktopWidth, std::int32_t desktopHeight) {
    if (desktopWidth <= 0 || desktopHeight <= 0) {
        return toolbarHeight;
    }
    const double ratio = DesktopRatio(desktopWidth, desktopHeight);
    const std::int64_t height =
        static_cast<std::int64_t>(toolbarHeight) + RoundEven(static_cast<long double>(clientWidth) / ratio);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(height, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t EnlargedClientWidth(std::int32_t toolbarHeight, std::int32_t desktopWidth,
                                 std::int32_t desktopHeight) {
    if (desktopWidth <= 0 || desktopHeight <= 0) {
        return 0;
    }
    if (desktopWidth > desktopHeight) {
        const double ratio = DesktopRatio(desktopWidth, desktopHeight);
        const std::int64_t previewHeight = static_cast<std::int64_t>(desktopHeight) * 9 / 10 - toolbarHeight;
        return RoundEven(static_cast<long double>(previewHeight) * ratio);
    }
    return static_cast<std::int32_t>(static_cast<std::int64_t>(desktopWidth) * 9 / 10);
}

} // namespace estampor
