#pragma once
// One print job as a value: what is printed and how, apart from the printer that does it. The
// program, the tests and the benchmark all turn it into the layout's input with LayoutInputFor.

#include "image/Bitmap24.h"
#include "image/ImageStore.h"
#include "print/PrintLayout.h"

#include <cstdint>
#include <memory>
#include <string>

namespace estampor {

// The settings that place the picture on the page (named after their keys).
struct PrintLayoutSettings {
    std::string Largeur = "4.75";
    std::string Hauteur = "4.75";
    SizeUnit Unites = SizeUnit::Inches;
    PrintPosition Position_Impression = PrintPosition::Centre;
    bool Legende = true;
};

struct PrintRequest {
    // Held for the whole job, so that a grab or a nested job cannot free it while it is drawn.
    std::shared_ptr<const Bitmap24> Image;
    ReferenceSize Reference;
    ScaleMode Mode = ScaleMode::ToScale;
    bool Landscape = true;
    PrintLayoutSettings Layout;
    std::string FooterText; // UTF-8; empty: no footer
};

// What the job measures on the printer once the page's orientation is set.
struct PrinterMeasures {
    std::int32_t PageWidth = 0;
    std::int32_t PageHeight = 0;
    std::int32_t DpiX = 0;
    std::int32_t DpiY = 0;
    std::int32_t LineHeight = 0;   // height of "Z" in the footer font
    std::int32_t FooterIndent = 0; // width of "W" in the footer font
};

PrintLayoutInput LayoutInputFor(const PrintRequest& request, const PrinterMeasures& measures);

} // namespace estampor
