#pragma once
// Where the image, the custom-size frame and the footer go on the one printed page.
// A pure computation in printer device pixels, origin at the top-left corner of the
// printable area, y growing downward.

#include <cstdint>
#include <string>
#include <string_view>

namespace estampor {

enum class ScaleMode { ToScale, FullPage, CustomSize };

// Where the picture sits on the page, in the order the settings number them: down the left
// column, then the middle one, then the right one. Any other number counts as TopLeft.
enum class PrintPosition : std::int32_t {
    TopLeft,
    Left,
    BottomLeft,
    Top,
    Centre,
    Bottom,
    TopRight,
    Right,
    BottomRight,
};

// The unit of the custom size; any other number counts as inches.
enum class SizeUnit : std::int32_t { Inches, Centimetres };

struct PrintLayoutInput {
    std::int32_t PageWidth = 0;
    std::int32_t PageHeight = 0;
    std::int32_t DpiX = 0; // read in the custom-size mode only
    std::int32_t DpiY = 0;
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    double ReferenceWidth = 640.0;
    double ReferenceHeight = 480.0;
    ScaleMode Mode = ScaleMode::ToScale;
    std::string Largeur = "4.75";
    std::string Hauteur = "4.75";
    SizeUnit Unites = SizeUnit::Inches;
    PrintPosition Position_Impression = PrintPosition::Centre;
    bool Legende = true;
    std::int32_t LineHeight = 0;   // height of "Z" in the footer font
    std::int32_t FooterIndent = 0; // width of "W" in the footer font
};

struct PagePoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const PagePoint&, const PagePoint&) = default;
};

struct PageRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const PageRect&, const PageRect&) = default;
};

struct PrintLayout {
    double ScaleFactor = 0.0;
    std::int32_t PrintWidth = 0;
    std::int32_t PrintHeight = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    PageRect PrintRect;
    // False when there is nothing to put on the page: an image of no width or height, or a
    // custom size that is negative, infinite or not a number. The job then draws neither the
    // image nor the frame (a zero size alone would still cover one device pixel).
    bool DrawsImage = true;
    bool HasFrame = false; // custom-size mode only
    PagePoint FrameTopLeft;
    PagePoint FrameBottomRight;
    PagePoint FooterOrigin;
};

PrintLayout ComputePrintLayout(const PrintLayoutInput& in);

// Value of a custom width or height: leading blanks, an optional sign, digits, optionally "."
// and digits, optionally "E"/"e", a sign and digits; "." is the only decimal separator.
// Text that does not continue as a number ends the value: the longest well-formed prefix counts
// ("4.75cm" is 4.75, "1e" is 1); text with no such prefix, the empty text among them, is 0.
// The value is read in extended precision and kept as a double; a number too large for a
// double is infinite (and so prints nothing), one too small for it is 0.
double ParseCustomSize(std::string_view text);

// Why a custom width or height cannot be printed, in French, naming the field ("largeur" or
// "hauteur"); empty when the text is a number written in full (blanks around it allowed) whose
// value is positive and finite.
std::string CustomSizeProblem(std::string_view field, std::string_view text);

} // namespace estampor
