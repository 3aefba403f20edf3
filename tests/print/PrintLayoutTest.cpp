// The page layout: the worked examples, the open cases given safe results, the cases where a
// ratio rounded once instead of twice moves the image, and a randomized comparison with an exact
// integer model of the layout's arithmetic written here independently.
#include "print/PrintLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace estampor {
namespace {

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// The page of the worked examples: 4800 x 6400 at 600 dpi, screen 1280 x 1024, "Z" 84 high, "W" 77 wide.
PrintLayoutInput ExamplePage(ScaleMode mode, std::int32_t imageW, std::int32_t imageH,
                             std::int32_t position) {
    PrintLayoutInput in;
    in.PageWidth = 4800;
    in.PageHeight = 6400;
    in.DpiX = 600;
    in.DpiY = 600;
    in.ImageWidth = imageW;
    in.ImageHeight = imageH;
    in.ReferenceWidth = 1280.0;
    in.ReferenceHeight = 1024.0;
    in.Mode = mode;
    in.Position_Impression = static_cast<PrintPosition>(position);
    in.LineHeight = 84;
    in.FooterIndent = 77;
    return in;
}

TEST(PrintLayoutExamples, WholeScreenAtScaleIsCentredWithLegendBelow) {
    const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 1280, 1024, 4));
    EXPECT_DOUBLE_EQ(l.ScaleFactor, 3.75);
    EXPECT_EQ(l.PrintWidth, 4320);
    EXPECT_EQ(l.PrintHeight, 3456);
    EXPECT_EQ(l.PrintRect, (PageRect{240, 1472, 4560, 4928}));
    EXPECT_EQ(l.FooterOrigin, (PagePoint{240, 4944}));
    EXPECT_TRUE(l.DrawsImage);
    EXPECT_FALSE(l.HasFrame);
}

TEST(PrintLayoutExamples, CroppedPartKeepsScreenScaleButFillsPageInFullPageMode) {
    const PrintLayout atScale = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 640, 480, 4));
    EXPECT_DOUBLE_EQ(atScale.ScaleFactor, 3.75);
    EXPECT_EQ(atScale.PrintWidth, 2160);
    EXPECT_EQ(atScale.PrintHeight, 1620);
    EXPECT_EQ(atScale.PrintRect, (PageRect{1320, 2390, 3480, 4010}));

    const PrintLayout full = ComputePrintLayout(ExamplePage(ScaleMode::FullPage, 640, 480, 4));
    EXPECT_DOUBLE_EQ(full.ScaleFactor, 7.5);
    EXPECT_EQ(full.PrintWidth, 4320);
    EXPECT_EQ(full.PrintHeight, 3240);
    EXPECT_EQ(full.PrintRect, (PageRect{240, 1580, 4560, 4820}));
}

TEST(PrintLayoutExamples, ExactHalfRoundsToEven) {
    PrintLayoutInput in = ExamplePage(ScaleMode::FullPage, 1024, 768, 4);
    in.PageWidth = 4805;
    const PrintLayout l = ComputePrintLayout(in);
    EXPECT_DOUBLE_EQ(l.ScaleFactor, 4805.0 / 1024.0);
    EXPECT_EQ(l.PrintWidth, 4324);
    EXPECT_EQ(l.PrintHeight, 3243);
}

TEST(PrintLayoutExamples, CustomSizesInInchesAndCentimetres) {
    struct Case {
        const char* largeur;
        const char* hauteur;
        std::int32_t unites;
        std::int32_t width;
        std::int32_t height;
    };
    const Case cases[] = {
        {"4.75", "4.75", 0, 2850, 2850},  {"12", "9", 1, 2835, 2126}, {"4.75", "4.75", 2, 2850, 2850},
        {"4.75", "4.75", -1, 2850, 2850}, {"12", "9", 0, 4800, 5400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.largeur) + " x " + c.hauteur + " unit " + std::to_string(c.unites));
        PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 0);
        in.Largeur = c.largeur;
        in.Hauteur = c.hauteur;
        in.Unites = static_cast<SizeUnit>(c.unites);
        const PrintLayout l = ComputePrintLayout(in);
        EXPECT_EQ(l.PrintWidth, c.width);
        EXPECT_EQ(l.PrintHeight, c.height);
        EXPECT_TRUE(l.HasFrame);
        EXPECT_EQ(l.FrameTopLeft, (PagePoint{2, 2}));
        EXPECT_EQ(l.FrameBottomRight, (PagePoint{c.width - 2, c.height - 2}));
    }
}

TEST(PrintLayoutExamples, OversizedCustomImageIsLoweredToPageAndKeepsFooterLineFree) {
    PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 8);
    in.Largeur = "20";
    in.Hauteur = "20";
    const PrintLayout l = ComputePrintLayout(in);
    EXPECT_EQ(l.PrintWidth, 4800);
    EXPECT_EQ(l.PrintHeight, 6400);
    EXPECT_EQ(l.Y, -84);
    EXPECT_EQ(l.PrintRect, (PageRect{0, -84, 4800, 6316}));
}

TEST(PrintLayoutExamples, BottomRightLegendStartsAFifthOfALineBelowTheImage) {
    const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 640, 480, 8));
    EXPECT_EQ(l.PrintRect, (PageRect{2640, 4696, 4800, 6316}));
    EXPECT_EQ(l.FooterOrigin, (PagePoint{2640, 6332}));
}

TEST(PrintLayoutExamples, FooterWithoutLegendSitsOnLastLineWhateverTheImage) {
    for (const ScaleMode mode : {ScaleMode::ToScale, ScaleMode::FullPage, ScaleMode::CustomSize}) {
        for (const auto& [w, h] : {std::pair{1280, 1024}, std::pair{640, 480}, std::pair{17, 3000}}) {
            PrintLayoutInput in = ExamplePage(mode, w, h, 0);
            in.Legende = false;
            EXPECT_EQ(ComputePrintLayout(in).FooterOrigin, (PagePoint{77, 6316}));
        }
    }
}

TEST(PrintLayoutExamples, UnknownPositionIsTopLeft) {
    for (const std::int32_t position : {9, 100, -1, kMin32, kMax32}) {
        SCOPED_TRACE(position);
        const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 640, 480, position));
        EXPECT_EQ(l.X, 0);
        EXPECT_EQ(l.Y, 0);
        EXPECT_EQ(l.PrintRect, (PageRect{0, 0, 2160, 1620}));
    }
}

TEST(PrintLayoutExamples, EmptyCustomWidthGivesRectangleWithoutWidth) {
    PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 0);
    in.Largeur = "";
    const PrintLayout l = ComputePrintLayout(in);
    EXPECT_EQ(l.PrintWidth, 0);
    EXPECT_EQ(l.PrintHeight, 2850);
    EXPECT_EQ(l.PrintRect.Left, l.PrintRect.Right);
}

TEST(PrintLayoutExamples, NinePositions) {
    // 640 x 480 at screen scale is 2160 x 1620 on the 4800 x 6400 page.
    const std::int32_t expected[9][2] = {
        {0, 0},       {0, 2390}, {0, 4696},    {1320, 0},    {1320, 2390},
        {1320, 4696}, {2640, 0}, {2640, 2390}, {2640, 4696},
    };
    for (std::int32_t p = 0; p < 9; ++p) {
        SCOPED_TRACE(p);
        const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 640, 480, p));
        EXPECT_EQ(l.X, expected[p][0]);
        EXPECT_EQ(l.Y, expected[p][1]);
        EXPECT_EQ(l.FooterOrigin, (PagePoint{l.X, l.Y + 1620 + 16}));
    }
}

TEST(PrintLayoutExamples, ImageLargerThanReferenceIsLoweredToItAtScaleOnly) {
    // Only the screen-scale and full-page sizes use the lowered size; the ratios of the full-page
    // mode still use the image's own size.
    const PrintLayout atScale = ComputePrintLayout(ExamplePage(ScaleMode::ToScale, 2560, 2048, 0));
    EXPECT_EQ(atScale.PrintWidth, 4320);
    EXPECT_EQ(atScale.PrintHeight, 3456);
    const PrintLayout full = ComputePrintLayout(ExamplePage(ScaleMode::FullPage, 2560, 2048, 0));
    EXPECT_DOUBLE_EQ(full.ScaleFactor, 4800.0 / 2560.0);
    EXPECT_EQ(full.PrintWidth, 2160); // 1.875 x 1280 x 0.9
    EXPECT_EQ(full.PrintHeight, 1728);
}

TEST(ParseCustomSizeTest, WellFormedAndMalformedTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"4.75", 4.75},  {"  12", 12.0}, {"\t3", 3.0},   {"+2.5", 2.5}, {"-2.5", -2.5},   {"1e2", 100.0},
        {"1E+2", 100.0}, {"25e-1", 2.5}, {"5.", 5.0},    {".5", 0.5},   {"", 0.0},        {"   ", 0.0},
        {"abc", 0.0},    {".", 0.0},     {"-", 0.0},     {"+.e3", 0.0}, {"4.75cm", 4.75}, {"4,75", 4.0},
        {"1e", 1.0},     {"1e+", 1.0},   {"2.5.3", 2.5}, {"3 4", 3.0},  {"1e999", inf},   {"-1e999", -inf},
        {"1e-999", 0.0}, {"inf", 0.0},   {"nan", 0.0},   {"0x10", 0.0}, {"007", 7.0},     {"12e1x", 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(ParseCustomSize(c.text), c.expected);
    }
    // A 400-digit integer is too large for a double: infinite, not zero.
    EXPECT_EQ(ParseCustomSize(std::string(400, '9')), inf);
    EXPECT_EQ(ParseCustomSize("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ParseCustomSizeTest, NumbersBeyondEveryFloatingRangeAreJudgedByTheirValue) {
    // Texts too long or too far out for any floating type: the value, not the exponent's sign,
    // decides between infinity and zero.
    const double inf = std::numeric_limits<double>::infinity();
    const std::string zeros309(309, '0');
    const std::string zeros323(323, '0');
    const std::string zeros6000(6000, '0');
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"1" + zeros309 + "e-0", inf},       // 1e309
        {"-1" + zeros309 + "e-0", -inf},     // -1e309
        {"0." + zeros323 + "1e0", 0.0},      // 1e-324
        {"0." + zeros323 + "1e+0", 0.0},     // 1e-324
        {"1" + zeros6000 + "e-1", inf},      // 1e5999
        {"0." + zeros6000 + "1e+5", 0.0},    // 1e-5996
        {"1" + zeros6000 + "e-7000", 0.0},   // 1e-1000
        {"0." + zeros6000 + "1e+7000", inf}, // 1e999
        {"1e5000", inf},                     // too large even for extended precision
        {"1e-5000", 0.0},                    // too small even for extended precision
        {"1e99999999999999999999999", inf},  // an exponent beyond every integer type
        {"1e-99999999999999999999999", 0.0},
        {"1.7976931348623158e308", 0x1.fffffffffffffp+1023}, // just below the rounding to infinity
        {"1.7976931348623159e308", inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 20) + "..." + c.text.substr(c.text.size() - 12)
                                        : c.text);
        EXPECT_EQ(ParseCustomSize(c.text), c.expected);
    }
}

// What the dimension dialog and the print job refuse: anything but a number written in full
// whose value is positive and finite; each refusal names the field and says why.
TEST(CustomSizeProblemTest, AcceptsPositiveNumbersAndSaysWhyOthersAreRefused) {
    struct Case {
        const char* field;
        std::string text;
        const char* expected; // empty: accepted
    };
    const Case cases[] = {
        {"largeur", "4.75", ""},
        {"hauteur", "  12 ", ""},
        {"largeur", "5.", ""},
        {"largeur", ".5", ""},
        {"hauteur", "+3", ""},
        {"largeur", "21.0E-1", ""},
        {"largeur", "1e-300", ""},
        {"largeur", "", "La largeur est vide : elle doit être un nombre plus grand que zéro."},
        {"hauteur", " \t ", "La hauteur est vide : elle doit être un nombre plus grand que zéro."},
        {"hauteur", "abc", "La hauteur « abc » n'est pas un nombre (par exemple 4.75)."},
        {"largeur", "4,75", "La largeur « 4,75 » n'est pas un nombre (par exemple 4.75)."},
        {"largeur", "4.75cm", "La largeur « 4.75cm » n'est pas un nombre (par exemple 4.75)."},
        {"largeur", "1e", "La largeur « 1e » n'est pas un nombre (par exemple 4.75)."},
        {"largeur", ".", "La largeur « . » n'est pas un nombre (par exemple 4.75)."},
        {"hauteur", "nan", "La hauteur « nan » n'est pas un nombre (par exemple 4.75)."},
        {"hauteur", "inf", "La hauteur « inf » n'est pas un nombre (par exemple 4.75)."},
        {"hauteur", "0", "La hauteur « 0 » doit être plus grande que zéro."},
        {"hauteur", "-3", "La hauteur « -3 » doit être plus grande que zéro."},
        {"largeur", "0.000", "La largeur « 0.000 » doit être plus grande que zéro."},
        {"largeur", "1e-400", "La largeur « 1e-400 » doit être plus grande que zéro."},
        {"largeur", "-1e400", "La largeur « -1e400 » doit être plus grande que zéro."},
        {"hauteur", "1e400", "La hauteur « 1e400 » est trop grande."},
        {"hauteur", std::string(400, '9'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string problem = CustomSizeProblem(c.field, c.text);
        if (c.expected == nullptr) {
            EXPECT_EQ(problem, "La hauteur « " + c.text + " » est trop grande.");
        } else {
            EXPECT_EQ(problem, c.expected);
        }
        // Whatever is accepted gives the layout a positive finite size.
        if (problem.empty()) {
            const double value = ParseCustomSize(c.text);
            EXPECT_TRUE(std::isfinite(value) && value > 0.0) << value;
        }
    }
}

TEST(PrintLayoutOpenCases, UnusableCustomSizesPrintNothing) {
    const std::pair<const char*, const char*> sizes[] = {
        {"-3", "4"}, {"3", "-4"}, {"-1e999", "2"}, {"1e999", "2"}, {"2", "1e999"},
    };
    for (const auto& [w, h] : sizes) {
        for (const std::int32_t unites : {0, 1}) {
            SCOPED_TRACE(std::string(w) + " x " + h);
            PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 4);
            in.Largeur = w;
            in.Hauteur = h;
            in.Unites = static_cast<SizeUnit>(unites);
            const PrintLayout l = ComputePrintLayout(in);
            EXPECT_FALSE(l.DrawsImage);
            EXPECT_FALSE(l.HasFrame);
            EXPECT_EQ(l.PrintWidth, 0);
            EXPECT_EQ(l.PrintHeight, 0);
            EXPECT_EQ(l.PrintRect, (PageRect{2400, 3200, 2400, 3200}));
        }
    }
}

TEST(PrintLayoutOpenCases, ProductsBeyond32BitsAreLimitedToThePage) {
    for (const char* size : {"1e300", "3600000", "2147483648"}) {
        SCOPED_TRACE(size);
        PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 8);
        in.DpiX = kMax32;
        in.Largeur = size;
        in.Hauteur = size;
        const PrintLayout l = ComputePrintLayout(in);
        EXPECT_TRUE(l.DrawsImage);
        EXPECT_EQ(l.PrintWidth, 4800);
        EXPECT_EQ(l.PrintHeight, 6400);
        EXPECT_EQ(l.PrintRect, (PageRect{0, -84, 4800, 6316}));
    }
}

TEST(PrintLayoutOpenCases, ZeroSizedImageGivesZeroSizeInEveryMode) {
    for (const ScaleMode mode : {ScaleMode::ToScale, ScaleMode::FullPage, ScaleMode::CustomSize}) {
        for (const auto& [w, h] :
             {std::pair{0, 0}, std::pair{0, 480}, std::pair{640, 0}, std::pair{-5, 10}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + ": " + std::to_string(w) + "x" +
                         std::to_string(h));
            const PrintLayout l = ComputePrintLayout(ExamplePage(mode, w, h, 4));
            EXPECT_FALSE(l.DrawsImage);
            EXPECT_FALSE(l.HasFrame);
            EXPECT_EQ(l.PrintWidth, 0);
            EXPECT_EQ(l.PrintHeight, 0);
            EXPECT_TRUE(std::isfinite(l.ScaleFactor));
            EXPECT_EQ(l.PrintRect, (PageRect{2400, 3200, 2400, 3200}));
        }
    }
}

TEST(PrintLayoutOpenCases, ExtremeMeasurementsNeverOverflow) {
    // Sizes at the ends of the 32-bit range: every sum is limited, nothing wraps around.
    PrintLayoutInput in = ExamplePage(ScaleMode::CustomSize, 1280, 1024, 8);
    in.PageWidth = kMax32;
    in.PageHeight = kMax32;
    in.DpiX = kMax32;
    in.DpiY = kMax32;
    in.LineHeight = kMax32;
    in.Largeur = "1e9";
    in.Hauteur = "1e9";
    const PrintLayout l = ComputePrintLayout(in);
    EXPECT_EQ(l.PrintWidth, kMax32);
    EXPECT_EQ(l.PrintHeight, kMax32);
    EXPECT_EQ(l.X, 0);
    EXPECT_EQ(l.Y, -kMax32);
    EXPECT_EQ(l.PrintRect.Bottom, 0);
    EXPECT_EQ(l.FooterOrigin.Y, 0 + kMax32 / 5);

    in.Legende = false;
    in.LineHeight = kMin32;
    in.Position_Impression = PrintPosition::BottomLeft;
    const PrintLayout low = ComputePrintLayout(in);
    EXPECT_EQ(low.Y, kMax32); // 2^31-1 - (-2^31 + 2^31-1) is 2^31, one past the range
    EXPECT_EQ(low.FooterOrigin.Y, kMax32);
    EXPECT_EQ(low.PrintRect.Bottom, kMax32);
    EXPECT_EQ(low.FrameBottomRight.Y, kMax32);
}

// --- The layout's arithmetic, modelled exactly -------------------------------------------
//
// Every real is held exactly as m x 2^e with an integer m, and every rounding is done here with
// integers: to 64 significant bits for an extended result, then to 53 where a value is kept as
// a double. Nothing below uses long double or the layout's own functions, so a fault in the
// floating-point path (such as one rounding where two are due) shows up as a difference.

using Wide = unsigned __int128;

struct Real {
    Wide m = 0; // value m x 2^e, never negative here
    int e = 0;
};

constexpr int kExtended = 64;
constexpr int kDouble = 53;

int BitLength(Wide v) {
    const auto high = static_cast<unsigned long long>(v >> 64);
    const auto low = static_cast<unsigned long long>(v);
    return high != 0 ? 128 - __builtin_clzll(high) : low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// m x 2^e rounded to `bits` significant bits, to nearest, ties to even.
Real RoundTo(Real x, int bits) {
    const int excess = BitLength(x.m) - bits;
    if (excess <= 0) {
        return x;
    }
    Wide kept = x.m >> excess;
    const Wide rest = x.m - (kept << excess);
    const Wide half = Wide{1} << (excess - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        ++kept;
    }
    Real r{kept, x.e + excess};
    if (BitLength(r.m) > bits) { // rounded up to the next power of two
        r.m >>= 1;
        ++r.e;
    }
    return r;
}

// a / b rounded to `bits` significant bits, by long division one bit at a time.
Real Divide(Real a, Real b, int bits) {
    if (a.m == 0) {
        return {};
    }
    Wide n = a.m;
    Wide d = b.m;
    int e = a.e - b.e;
    while (n >= 2 * d) { // bring the quotient into [1, 2)
        d <<= 1;
        ++e;
    }
    while (n < d) {
        n <<= 1;
        --e;
    }
    Wide m = 1;
    Wide rest = n - d;
    for (int i = 1; i < bits; ++i) {
        rest <<= 1;
        m <<= 1;
        if (rest >= d) {
            rest -= d;
            m |= 1;
        }
    }
    rest <<= 1;
    const bool guard = rest >= d;
    const bool sticky = guard ? rest != d : rest != 0;
    if (guard && (sticky || (m & 1) != 0)) {
        ++m;
    }
    Real r{m, e - (bits - 1)};
    if (BitLength(r.m) > bits) {
        r.m >>= 1;
        ++r.e;
    }
    return r;
}

Real Multiply(Real a, Real b) {
    EXPECT_LE(BitLength(a.m) + BitLength(b.m), 128);
    return {a.m * b.m, a.e + b.e};
}

Real Integer(long long v) {
    return {static_cast<Wide>(v), 0};
}

double ToDouble(Real x) {
    return std::ldexp(static_cast<double>(RoundTo(x, kDouble).m), RoundTo(x, kDouble).e);
}

// The nearest integer, a half going to the even one.
long long NearestEven(Real x) {
    if (x.e >= 0) {
        return static_cast<long long>(x.m << x.e);
    }
    const int shift = -x.e;
    if (shift >= 128 || BitLength(x.m) < shift) {
        return 0; // below one half
    }
    Wide whole = x.m >> shift;
    const Wide rest = x.m - (whole << shift);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) {
        ++whole;
    }
    return static_cast<long long>(whole);
}

bool Less(Real a, Real b) {
    return ToDouble(a) < ToDouble(b); // both hold at most 53 bits here, so the doubles are exact
}

// The constants nearest to 0.9 and 2.54 in extended precision.
const Real kNineTenths = Divide(Integer(9), Integer(10), kExtended);
const Real kInchInCm = Divide(Integer(254), Integer(100), kExtended);

TEST(LayoutArithmeticModel, RoundsAsTheHardwareDoesOnKnownValues) {
    // The model checked against values known independently of it.
    EXPECT_EQ(ToDouble(Divide(Integer(9), Integer(10), kDouble)), 0.9);
    EXPECT_EQ(kNineTenths.m, Wide{0xE666666666666666});
    EXPECT_EQ(kNineTenths.e, -64);
    EXPECT_EQ(ToDouble(RoundTo(kInchInCm, kDouble)), 2.54);
    EXPECT_EQ(NearestEven(Divide(Integer(5), Integer(2), kExtended)), 2);
    EXPECT_EQ(NearestEven(Divide(Integer(7), Integer(2), kExtended)), 4);
    EXPECT_EQ(NearestEven(Divide(Integer(8649), Integer(2), kExtended)), 4324);
    EXPECT_EQ(NearestEven(Divide(Integer(1), Integer(3), kExtended)), 0);
    // 1955 / 2063: one rounding to 53 bits and two roundings (64, then 53) part here.
    const Real once = Divide(Integer(1955), Integer(2063), kDouble);
    const Real twice = RoundTo(Divide(Integer(1955), Integer(2063), kExtended), kDouble);
    EXPECT_EQ(ToDouble(once), 0x1.e53241c4af377p-1);
    EXPECT_EQ(ToDouble(twice), 0x1.e53241c4af378p-1);
    EXPECT_EQ(ToDouble(RoundTo(Divide(Integer(5585), Integer(4107), kExtended), kDouble)),
              0x1.5c20a98b7022ep+0);
    EXPECT_EQ(ToDouble(RoundTo(Divide(Integer(9515), Integer(4566), kExtended), kDouble)),
              0x1.0abc9ba40d01ep+1);
}

// A custom size as it is typed: digits / 10^scale, written with a decimal point or an exponent.
struct TypedSize {
    Wide digits = 0;
    int scale = 0;
    std::string text;
};

Wide PowerOfTen(int n) {
    Wide p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

std::string DigitsText(Wide v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

struct ModelLayout {
    double scale = 0;
    long long width = 0, height = 0, x = 0, y = 0, footerX = 0, footerY = 0;
};

struct ModelInput {
    PrintLayoutInput in;
    TypedSize largeur, hauteur;
};

// The design's layout on the exact model. `ratioBits` is 64 for the design (quotient in
// extended precision, then kept as a double); 53 gives a single rounding, to show what the
// comparison would catch.
ModelLayout Model(const ModelInput& mi, int ratioBits = kExtended) {
    const PrintLayoutInput& in = mi.in;
    const auto keptAsDouble = [&](long long page, long long length) {
        return RoundTo(Divide(Integer(page), Integer(length), ratioBits), kDouble);
    };
    const long long refW = static_cast<long long>(in.ReferenceWidth);
    const long long refH = static_cast<long long>(in.ReferenceHeight);
    const long long iw = std::min<long long>(in.ImageWidth, refW);
    const long long ih = std::min<long long>(in.ImageHeight, refH);
    const bool atScale = in.Mode == ScaleMode::ToScale;
    const Real rx = keptAsDouble(in.PageWidth, atScale ? refW : in.ImageWidth);
    const Real ry = keptAsDouble(in.PageHeight, atScale ? refH : in.ImageHeight);
    const Real scale = Less(rx, ry) ? rx : ry;

    ModelLayout o;
    o.scale = ToDouble(scale);
    if (in.Mode == ScaleMode::CustomSize) {
        const auto size = [&](const TypedSize& typed, long long dpi, long long page) {
            // The text's value in extended precision, kept as a double; centimetres divided by
            // the extended 2.54 and kept as a double again.
            Real value =
                RoundTo(Divide(Real{typed.digits, 0}, Real{PowerOfTen(typed.scale), 0}, kExtended), kDouble);
            if (in.Unites == SizeUnit::Centimetres) {
                value = RoundTo(Divide(value, kInchInCm, kExtended), kDouble);
            }
            return std::min(NearestEven(RoundTo(Multiply(Integer(dpi), value), kExtended)), page);
        };
        o.width = size(mi.largeur, in.DpiX, in.PageWidth);
        o.height = size(mi.hauteur, in.DpiY, in.PageHeight);
    } else {
        const auto size = [&](long long length) {
            const Real product = RoundTo(Multiply(scale, Integer(length)), kExtended);
            return NearestEven(RoundTo(Multiply(product, kNineTenths), kExtended));
        };
        o.width = size(iw);
        o.height = size(ih);
    }
    const long long p = static_cast<std::int32_t>(in.Position_Impression);
    if (p >= 0 && p <= 8) {
        const long long column = p / 3;
        const long long row = p % 3;
        o.x = column == 0 ? 0 : column == 1 ? (in.PageWidth - o.width) / 2 : in.PageWidth - o.width;
        o.y = row == 0   ? 0
              : row == 1 ? (in.PageHeight - o.height) / 2
                         : in.PageHeight - (in.LineHeight + o.height);
    }
    if (in.Legende) {
        o.footerX = o.x;
        o.footerY = o.y + o.height + in.LineHeight / 5;
    } else {
        o.footerX = in.FooterIndent;
        o.footerY = in.PageHeight - in.LineHeight;
    }
    return o;
}

// The three smallest cases where one rounding of the ratio moves the image by a device pixel
// (600 dpi, "Z" 84 high, "W" 77 wide, centred).
PrintLayoutInput NearHalfPage(ScaleMode mode, std::int32_t pageW, std::int32_t pageH, std::int32_t imageW,
                              std::int32_t imageH, double refW, double refH) {
    PrintLayoutInput in;
    in.PageWidth = pageW;
    in.PageHeight = pageH;
    in.DpiX = 600;
    in.DpiY = 600;
    in.ImageWidth = imageW;
    in.ImageHeight = imageH;
    in.ReferenceWidth = refW;
    in.ReferenceHeight = refH;
    in.Mode = mode;
    in.Position_Impression = PrintPosition::Centre;
    in.LineHeight = 84;
    in.FooterIndent = 77;
    return in;
}

TEST(PrintLayoutRatios, FullPageCroppedWidthRoundsTheRatioTwice) {
    const PrintLayout l =
        ComputePrintLayout(NearHalfPage(ScaleMode::FullPage, 1955, 7016, 2063, 1080, 3840, 2160));
    EXPECT_EQ(l.ScaleFactor, 0x1.e53241c4af378p-1);
    EXPECT_EQ(l.PrintWidth, 1760);
    EXPECT_EQ(l.X, 97);
    EXPECT_EQ(l.PrintHeight, 921);
    EXPECT_EQ(l.PrintRect, (PageRect{97, 3047, 1857, 3968}));
}

TEST(PrintLayoutRatios, FullPageWideImageRoundsTheRatioTwice) {
    const PrintLayout l =
        ComputePrintLayout(NearHalfPage(ScaleMode::FullPage, 5585, 9000, 4107, 768, 8000, 4096));
    EXPECT_EQ(l.ScaleFactor, 0x1.5c20a98b7022ep+0);
    EXPECT_EQ(l.PrintWidth, 5026);
    EXPECT_EQ(l.X, 279);
    EXPECT_EQ(l.PrintHeight, 940);
}

TEST(PrintLayoutRatios, ThreeMonitorDesktopAtScaleRoundsTheRatioTwice) {
    // 1920 + 1280 + 1366 pixels side by side, 1080 high; the image is the whole desktop.
    const PrintLayout l =
        ComputePrintLayout(NearHalfPage(ScaleMode::ToScale, 9515, 20000, 4566, 1080, 4566, 1080));
    EXPECT_EQ(l.ScaleFactor, 0x1.0abc9ba40d01ep+1);
    EXPECT_EQ(l.PrintWidth, 8563);
    EXPECT_EQ(l.X, 476);
    EXPECT_EQ(l.PrintHeight, 2026);
}

// --- Randomized comparison --------------------------------------------------------------
//
// Inputs stay where the design gives every output a value: a page and an image of some size,
// well-formed non-negative custom sizes whose products fit 32 bits. Set aside, and tested
// above among the open cases, are the program's own decisions where the design has none or a
// harmful one: an empty image or page, a negative, infinite or not-a-number custom size (no
// image, no frame), products beyond 32 bits (limited to the page), malformed size texts.

TEST(PrintLayoutRandomized, AgreesWithTheExactModel) {
    std::mt19937_64 random(20030501);
    const auto between = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(random);
    };
    const ScaleMode modes[] = {ScaleMode::ToScale, ScaleMode::FullPage, ScaleMode::CustomSize};

    // A size typed with a few decimals, or with many, sometimes as an exponent or after a blank.
    const auto typed = [&](Wide digits, int scale) {
        TypedSize t{digits, scale, between(0, 9) == 0 ? " " : ""};
        if (between(0, 4) == 0) {
            t.text += DigitsText(digits) + "e-" + std::to_string(scale);
        } else {
            const Wide unit = PowerOfTen(scale);
            std::string fraction = DigitsText(digits % unit + unit).substr(1);
            t.text += DigitsText(digits / unit) + (scale > 0 ? "." + fraction : "");
        }
        return t;
    };
    const auto randomSize = [&]() {
        if (between(0, 3) == 0) { // up to 17 significant digits
            const int scale = static_cast<int>(between(0, 17));
            return typed(static_cast<Wide>(between(0, 30)) * PowerOfTen(scale) +
                             static_cast<Wide>(between(0, 999'999'999'999'999)) % PowerOfTen(scale),
                         scale);
        }
        return typed(static_cast<Wide>(between(0, 3000)), 2);
    };
    // The size whose product with dpi lies at, or within 1e-18 inch of, the half after `whole`:
    // (whole + 1/2) / dpi inches, or 2.54 times that in centimetres, cut to 18 decimals.
    const auto nearHalfSize = [&](long long whole, long long dpi, bool centimetres) {
        const Wide numerator = static_cast<Wide>(2 * whole + 1) * (centimetres ? 254 : 100);
        const Wide denominator = static_cast<Wide>(2 * dpi) * 100;
        return typed(numerator * PowerOfTen(18) / denominator, 18);
    };

    constexpr int kCases = 200000;
    int nearHalf = 0;
    int exactHalf = 0;
    int ratiosOneRoundingMisses = 0;
    int sizesOneRoundingMisses = 0;
    for (int i = 0; i < kCases; ++i) {
        ModelInput mi;
        PrintLayoutInput& in = mi.in;
        in.PageWidth = static_cast<std::int32_t>(between(1, 20000));
        in.PageHeight = static_cast<std::int32_t>(between(1, 20000));
        in.DpiX = static_cast<std::int32_t>(between(72, 2400));
        in.DpiY = between(0, 3) == 0 ? in.DpiX : static_cast<std::int32_t>(between(72, 2400));
        in.ReferenceWidth = static_cast<double>(between(640, 8000));
        in.ReferenceHeight = static_cast<double>(between(480, 4400));
        in.ImageWidth =
            static_cast<std::int32_t>(between(1, static_cast<long long>(in.ReferenceWidth) + 200));
        in.ImageHeight =
            static_cast<std::int32_t>(between(1, static_cast<long long>(in.ReferenceHeight) + 200));
        in.Mode = modes[between(0, 2)];
        in.Unites = static_cast<SizeUnit>(between(-1, 2));
        in.Position_Impression = static_cast<PrintPosition>(between(-2, 10));
        in.Legende = between(0, 1) == 1;
        in.LineHeight = static_cast<std::int32_t>(between(0, 300));
        in.FooterIndent = static_cast<std::int32_t>(between(0, 300));
        mi.largeur = randomSize();
        mi.hauteur = randomSize();

        // Three cases in five are built so that a size falls at or next to a half.
        const long long kind = between(0, 9);
        const bool widthLimits = between(0, 1) == 0;
        std::int32_t& page = widthLimits ? in.PageWidth : in.PageHeight;
        std::int32_t& otherPage = widthLimits ? in.PageHeight : in.PageWidth;
        std::int32_t& image = widthLimits ? in.ImageWidth : in.ImageHeight;
        std::int32_t& otherImage = widthLimits ? in.ImageHeight : in.ImageWidth;
        double& reference = widthLimits ? in.ReferenceWidth : in.ReferenceHeight;
        double& otherReference = widthLimits ? in.ReferenceHeight : in.ReferenceWidth;
        if (kind <= 2) {
            // Full page, image within the screen and limited in one direction: the size there is
            // 0.9 x a page length ending in 5, an exact half before any rounding.
            in.Mode = ScaleMode::FullPage;
            page = static_cast<std::int32_t>(10 * between(0, 1999) + 5);
            // Odd lengths past 2048 are the divisors whose quotients can round differently once
            // and twice.
            const long long ref = static_cast<long long>(reference);
            image = static_cast<std::int32_t>(
                between(0, 1) == 0 || ref < 2049 ? between(1, ref) : 2049 + 2 * between(0, (ref - 2049) / 2));
            otherImage = static_cast<std::int32_t>(
                between(1, std::max<long long>(1, std::min<long long>(static_cast<long long>(otherReference),
                                                                      1LL * otherPage * image / page))));
        } else if (kind <= 4) {
            // At scale, the whole screen (or a part of it chosen to come nearest to a half).
            in.Mode = ScaleMode::ToScale;
            page = static_cast<std::int32_t>(kind == 3 ? 10 * between(0, 1999) + 5 : between(1, 20000));
            const long long ref = static_cast<long long>(reference);
            const long long otherRef = static_cast<long long>(otherReference);
            otherPage = static_cast<std::int32_t>(page * otherRef / ref + between(1, 3000));
            image = static_cast<std::int32_t>(ref);
            if (kind == 4) { // the crop among 64 whose 9 x page x image / (10 x ref) is nearest to a half
                long long best = -1;
                for (int t = 0; t < 64; ++t) {
                    const long long candidate = between(1, ref);
                    const auto distance = [&](long long w) {
                        return std::llabs(2 * ((9 * page * w) % (10 * ref)) - 10 * ref);
                    };
                    if (best < 0 || distance(candidate) < distance(best)) {
                        best = candidate;
                    }
                }
                image = static_cast<std::int32_t>(best);
            }
            otherImage = static_cast<std::int32_t>(between(1, otherRef));
        } else if (kind == 5) {
            // A custom size whose product with the resolution is at or next to a half.
            in.Mode = ScaleMode::CustomSize;
            mi.largeur = nearHalfSize(between(0, in.PageWidth), in.DpiX, in.Unites == SizeUnit::Centimetres);
            mi.hauteur = nearHalfSize(between(0, in.PageHeight), in.DpiY, in.Unites == SizeUnit::Centimetres);
        }
        in.Largeur = mi.largeur.text;
        in.Hauteur = mi.hauteur.text;

        // How near the exact sizes lie to a half, for the figures below.
        if (in.Mode != ScaleMode::CustomSize) {
            const auto halfOffset = [&](long long pageLength, long long imageLength, double ref) {
                const long long den =
                    in.Mode == ScaleMode::ToScale ? static_cast<long long>(ref) : imageLength;
                const long long used = std::min<long long>(imageLength, static_cast<long long>(ref));
                const long long twice = 2 * (9 * pageLength * used % (10 * den));
                return static_cast<double>(std::llabs(twice - 10 * den)) / (20.0 * static_cast<double>(den));
            };
            const double offset = std::min(halfOffset(in.PageWidth, in.ImageWidth, in.ReferenceWidth),
                                           halfOffset(in.PageHeight, in.ImageHeight, in.ReferenceHeight));
            exactHalf += offset == 0.0;
            nearHalf += offset < 1e-9;
        } else {
            const auto halfOffset = [&](const TypedSize& t, long long dpi) {
                const bool cm = in.Unites == SizeUnit::Centimetres;
                const Wide den = PowerOfTen(t.scale) * (cm ? 254 : 1);
                const Wide twice = 2 * (t.digits * static_cast<Wide>(dpi) * (cm ? 100 : 1) % den);
                const Wide offset = twice > den ? twice - den : den - twice;
                return static_cast<double>(offset) / (2.0 * static_cast<double>(den));
            };
            const double offset = std::min(halfOffset(mi.largeur, in.DpiX), halfOffset(mi.hauteur, in.DpiY));
            exactHalf += offset == 0.0;
            nearHalf += offset < 1e-9;
        }

        const PrintLayout l = ComputePrintLayout(in);
        const ModelLayout e = Model(mi);
        const auto describe = [&] {
            std::ostringstream s;
            s << "case " << i << ": mode " << static_cast<int>(in.Mode) << ", page " << in.PageWidth << " x "
              << in.PageHeight << ", dpi " << in.DpiX << " x " << in.DpiY << ", image " << in.ImageWidth
              << " x " << in.ImageHeight << ", reference " << in.ReferenceWidth << " x " << in.ReferenceHeight
              << ", sizes \"" << in.Largeur << "\" x \"" << in.Hauteur << "\" unit "
              << static_cast<int>(in.Unites) << ", position " << static_cast<int>(in.Position_Impression);
            return s.str();
        };
        ASSERT_EQ(l.ScaleFactor, e.scale) << describe();
        ASSERT_EQ(l.PrintWidth, e.width) << describe();
        ASSERT_EQ(l.PrintHeight, e.height) << describe();
        ASSERT_EQ(l.X, e.x) << describe();
        ASSERT_EQ(l.Y, e.y) << describe();
        ASSERT_EQ(l.PrintRect, (PageRect{static_cast<std::int32_t>(e.x), static_cast<std::int32_t>(e.y),
                                         static_cast<std::int32_t>(e.x + e.width),
                                         static_cast<std::int32_t>(e.y + e.height)}))
            << describe();
        ASSERT_EQ(l.FooterOrigin,
                  (PagePoint{static_cast<std::int32_t>(e.footerX), static_cast<std::int32_t>(e.footerY)}))
            << describe();
        ASSERT_TRUE(l.DrawsImage) << describe();
        ASSERT_EQ(l.HasFrame, in.Mode == ScaleMode::CustomSize) << describe();
        if (l.HasFrame) {
            ASSERT_EQ(l.FrameTopLeft,
                      (PagePoint{static_cast<std::int32_t>(e.x + 2), static_cast<std::int32_t>(e.y + 2)}));
            ASSERT_EQ(l.FrameBottomRight, (PagePoint{static_cast<std::int32_t>(e.x + e.width - 2),
                                                     static_cast<std::int32_t>(e.y + e.height - 2)}));
        }

        const ModelLayout once = Model(mi, kDouble);
        ratiosOneRoundingMisses += once.scale != e.scale;
        sizesOneRoundingMisses +=
            in.Mode != ScaleMode::CustomSize && (once.width != e.width || once.height != e.height);
    }
    // The sample reaches the cases that tell one rounding of the ratio from two, so the
    // comparison above would have caught a plain double division.
    RecordProperty("cases", kCases);
    RecordProperty("near_half", nearHalf);
    RecordProperty("exact_half", exactHalf);
    RecordProperty("ratio_differs_with_one_rounding", ratiosOneRoundingMisses);
    RecordProperty("size_differs_with_one_rounding", sizesOneRoundingMisses);
    std::printf(
        "%d cases, %d cases with a size within 1e-9 of a half (%d exactly), one rounding of the ratio would "
        "change %d scale factors and %d sizes\n",
        kCases, nearHalf, exactHalf, ratiosOneRoundingMisses, sizesOneRoundingMisses);
    EXPECT_GT(nearHalf, kCases / 4);
    EXPECT_GT(exactHalf, kCases / 5);
    EXPECT_GT(ratiosOneRoundingMisses, 0);
    EXPECT_GT(sizesOneRoundingMisses, 0);
}

} // namespace
} // namespace estampor
