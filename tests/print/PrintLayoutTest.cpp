// The page layout: the worked examples, the open cases given safe results, and a randomized
// comparison with a plain evaluation of the formulas written here independently.
#include "print/PrintLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
    in.Position_Impression = position;
    in.LineHeight = 84;
    in.FooterIndent = 77;
    return in;
}

TEST(PrintLayoutExamples, WholeScreenAtScaleIsCentredWithLegendBelow) {
    const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 1280, 1024, 4));
    EXPECT_DOUBLE_EQ(l.ScaleFactor, 3.75);
    EXPECT_EQ(l.PrintWidth, 4320);
    EXPECT_EQ(l.PrintHeight, 3456);
    EXPECT_EQ(l.PrintRect, (PageRect{240, 1472, 4560, 4928}));
    EXPECT_EQ(l.FooterOrigin, (PagePoint{240, 4944}));
    EXPECT_TRUE(l.DrawsImage);
    EXPECT_FALSE(l.HasFrame);
}

TEST(PrintLayoutExamples, CroppedPartKeepsScreenScaleButFillsPageInFullPageMode) {
    const PrintLayout atScale = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 640, 480, 4));
    EXPECT_DOUBLE_EQ(atScale.ScaleFactor, 3.75);
    EXPECT_EQ(atScale.PrintWidth, 2160);
    EXPECT_EQ(atScale.PrintHeight, 1620);
    EXPECT_EQ(atScale.PrintRect, (PageRect{1320, 2390, 3480, 4010}));

    const PrintLayout full = ComputePrintLayout(ExamplePage(ScaleMode::PleinePage, 640, 480, 4));
    EXPECT_DOUBLE_EQ(full.ScaleFactor, 7.5);
    EXPECT_EQ(full.PrintWidth, 4320);
    EXPECT_EQ(full.PrintHeight, 3240);
    EXPECT_EQ(full.PrintRect, (PageRect{240, 1580, 4560, 4820}));
}

TEST(PrintLayoutExamples, ExactHalfRoundsToEven) {
    PrintLayoutInput in = ExamplePage(ScaleMode::PleinePage, 1024, 768, 4);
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
        PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 0);
        in.Largeur = c.largeur;
        in.Hauteur = c.hauteur;
        in.Unites = c.unites;
        const PrintLayout l = ComputePrintLayout(in);
        EXPECT_EQ(l.PrintWidth, c.width);
        EXPECT_EQ(l.PrintHeight, c.height);
        EXPECT_TRUE(l.HasFrame);
        EXPECT_EQ(l.FrameTopLeft, (PagePoint{2, 2}));
        EXPECT_EQ(l.FrameBottomRight, (PagePoint{c.width - 2, c.height - 2}));
    }
}

TEST(PrintLayoutExamples, OversizedCustomImageIsLoweredToPageAndKeepsFooterLineFree) {
    PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 8);
    in.Largeur = "20";
    in.Hauteur = "20";
    const PrintLayout l = ComputePrintLayout(in);
    EXPECT_EQ(l.PrintWidth, 4800);
    EXPECT_EQ(l.PrintHeight, 6400);
    EXPECT_EQ(l.Y, -84);
    EXPECT_EQ(l.PrintRect, (PageRect{0, -84, 4800, 6316}));
}

TEST(PrintLayoutExamples, BottomRightLegendStartsAFifthOfALineBelowTheImage) {
    const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 640, 480, 8));
    EXPECT_EQ(l.PrintRect, (PageRect{2640, 4696, 4800, 6316}));
    EXPECT_EQ(l.FooterOrigin, (PagePoint{2640, 6332}));
}

TEST(PrintLayoutExamples, FooterWithoutLegendSitsOnLastLineWhateverTheImage) {
    for (const ScaleMode mode : {ScaleMode::ALEchelle, ScaleMode::PleinePage, ScaleMode::Personnel}) {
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
        const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 640, 480, position));
        EXPECT_EQ(l.X, 0);
        EXPECT_EQ(l.Y, 0);
        EXPECT_EQ(l.PrintRect, (PageRect{0, 0, 2160, 1620}));
    }
}

TEST(PrintLayoutExamples, EmptyCustomWidthGivesRectangleWithoutWidth) {
    PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 0);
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
        const PrintLayout l = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 640, 480, p));
        EXPECT_EQ(l.X, expected[p][0]);
        EXPECT_EQ(l.Y, expected[p][1]);
        EXPECT_EQ(l.FooterOrigin, (PagePoint{l.X, l.Y + 1620 + 16}));
    }
}

TEST(PrintLayoutExamples, ImageLargerThanReferenceIsLoweredToItAtScaleOnly) {
    // Only the screen-scale and full-page sizes use the lowered size; the ratios of the full-page
    // mode still use the image's own size.
    const PrintLayout atScale = ComputePrintLayout(ExamplePage(ScaleMode::ALEchelle, 2560, 2048, 0));
    EXPECT_EQ(atScale.PrintWidth, 4320);
    EXPECT_EQ(atScale.PrintHeight, 3456);
    const PrintLayout full = ComputePrintLayout(ExamplePage(ScaleMode::PleinePage, 2560, 2048, 0));
    EXPECT_DOUBLE_EQ(full.ScaleFactor, 4800.0 / 2560.0);
    EXPECT_EQ(full.PrintWidth, 2160); // 1.875 x 1280 x 0.9
    EXPECT_EQ(full.PrintHeight, 1728);
}

TEST(RoundEvenTest, HalvesGoToEvenAndRangeIsLimited) {
    struct Case {
        long double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {4324.5L, 4324},
        {-2.5L, -2},
        {-3.5L, -4},
        {0.5L, 0},
        {1.5L, 2},
        {2.4999999L, 2},
        {2.5000001L, 3},
        {-0.4L, 0},
        {0.0L, 0},
        {2147483646.5L, 2147483646},
        {2147483647.4L, kMax32},
        {1e30L, kMax32},
        {-1e30L, kMin32},
        {-2147483648.5L, kMin32},
        {std::numeric_limits<long double>::infinity(), kMax32},
        {-std::numeric_limits<long double>::infinity(), kMin32},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(layout::RoundEven(c.value), c.expected);
    }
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

TEST(PrintLayoutOpenCases, UnusableCustomSizesPrintNothing) {
    const std::pair<const char*, const char*> sizes[] = {
        {"-3", "4"}, {"3", "-4"}, {"-1e999", "2"}, {"1e999", "2"}, {"2", "1e999"},
    };
    for (const auto& [w, h] : sizes) {
        for (const std::int32_t unites : {0, 1}) {
            SCOPED_TRACE(std::string(w) + " x " + h);
            PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 4);
            in.Largeur = w;
            in.Hauteur = h;
            in.Unites = unites;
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
        PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 8);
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
    for (const ScaleMode mode : {ScaleMode::ALEchelle, ScaleMode::PleinePage, ScaleMode::Personnel}) {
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
    PrintLayoutInput in = ExamplePage(ScaleMode::Personnel, 1280, 1024, 8);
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
    in.Position_Impression = 2;
    const PrintLayout low = ComputePrintLayout(in);
    EXPECT_EQ(low.Y, kMax32); // 2^31-1 - (-2^31 + 2^31-1) is 2^31, one past the range
    EXPECT_EQ(low.FooterOrigin.Y, kMax32);
    EXPECT_EQ(low.PrintRect.Bottom, kMax32);
    EXPECT_EQ(low.FrameBottomRight.Y, kMax32);
}

// --- Randomized comparison --------------------------------------------------------------

// The formulas evaluated the plain way, in the order they are stated, for inputs within the
// normal range (a page, a non-empty image, a well-formed non-negative custom size).
struct Expected {
    double scale;
    long long width, height, x, y, footerX, footerY;
};

Expected PlainLayout(const PrintLayoutInput& in, double wc, double hc) {
    double iw = in.ImageWidth > in.ReferenceWidth ? in.ReferenceWidth : in.ImageWidth;
    double ih = in.ImageHeight > in.ReferenceHeight ? in.ReferenceHeight : in.ImageHeight;
    double rx, ry;
    if (in.Mode == ScaleMode::ALEchelle) {
        rx = in.PageWidth / in.ReferenceWidth;
        ry = in.PageHeight / in.ReferenceHeight;
    } else {
        rx = double(in.PageWidth) / double(in.ImageWidth);
        ry = double(in.PageHeight) / double(in.ImageHeight);
    }
    const double scale = rx < ry ? rx : ry;
    long long w, h;
    if (in.Mode == ScaleMode::Personnel) {
        if (in.Unites == 1) {
            wc = double((long double)wc / (long double)2.54L);
            hc = double((long double)hc / (long double)2.54L);
        }
        w = std::llrint(std::nearbyintl((long double)in.DpiX * (long double)wc));
        h = std::llrint(std::nearbyintl((long double)in.DpiY * (long double)hc));
        w = std::min<long long>(w, in.PageWidth);
        h = std::min<long long>(h, in.PageHeight);
    } else {
        w = std::llrint(std::nearbyintl(((long double)scale * (long double)iw) * 0.9L));
        h = std::llrint(std::nearbyintl(((long double)scale * (long double)ih) * 0.9L));
    }
    long long x = 0, y = 0;
    const long long P = in.Position_Impression;
    if (P >= 0 && P <= 8) {
        const long long column = P / 3, row = P % 3;
        x = column == 0 ? 0 : column == 1 ? (in.PageWidth - w) / 2 : in.PageWidth - w;
        y = row == 0 ? 0 : row == 1 ? (in.PageHeight - h) / 2 : in.PageHeight - (in.LineHeight + h);
    }
    Expected e{scale, w, h, x, y, 0, 0};
    if (in.Legende) {
        e.footerX = x;
        e.footerY = y + h + in.LineHeight / 5;
    } else {
        e.footerX = in.FooterIndent;
        e.footerY = in.PageHeight - in.LineHeight;
    }
    return e;
}

TEST(PrintLayoutRandomized, AgreesWithPlainEvaluation) {
    std::mt19937_64 random(20030501);
    auto between = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(random);
    };
    const ScaleMode modes[] = {ScaleMode::ALEchelle, ScaleMode::PleinePage, ScaleMode::Personnel};
    for (int i = 0; i < 200000; ++i) {
        PrintLayoutInput in;
        in.PageWidth = static_cast<std::int32_t>(between(1, 20000));
        in.PageHeight = static_cast<std::int32_t>(between(1, 20000));
        in.DpiX = static_cast<std::int32_t>(between(72, 2400));
        in.DpiY = between(0, 3) == 0 ? in.DpiX : static_cast<std::int32_t>(between(72, 2400));
        in.ReferenceWidth = static_cast<double>(between(640, 7680));
        in.ReferenceHeight = static_cast<double>(between(480, 4320));
        // Mostly images no larger than the screen, sometimes larger.
        in.ImageWidth =
            static_cast<std::int32_t>(between(1, static_cast<long long>(in.ReferenceWidth) + 200));
        in.ImageHeight =
            static_cast<std::int32_t>(between(1, static_cast<long long>(in.ReferenceHeight) + 200));
        in.Mode = modes[between(0, 2)];
        in.Unites = static_cast<std::int32_t>(between(-1, 2));
        in.Position_Impression = static_cast<std::int32_t>(between(-2, 10));
        in.Legende = between(0, 1) == 1;
        in.LineHeight = static_cast<std::int32_t>(between(0, 300));
        in.FooterIndent = static_cast<std::int32_t>(between(0, 300));
        // Custom sizes written with a few decimals, sometimes with an exponent or a blank.
        auto sizeText = [&](double& value) {
            std::ostringstream text;
            const long long hundredths = between(0, 3000);
            if (between(0, 9) == 0) {
                text << ' ';
            }
            if (between(0, 4) == 0) {
                text << hundredths << "e-2";
            } else {
                text << hundredths / 100 << '.' << (hundredths % 100 < 10 ? "0" : "") << hundredths % 100;
            }
            value = std::strtod(text.str().c_str(), nullptr);
            return text.str();
        };
        double wc = 0, hc = 0;
        in.Largeur = sizeText(wc);
        in.Hauteur = sizeText(hc);

        const PrintLayout l = ComputePrintLayout(in);
        const Expected e = PlainLayout(in, wc, hc);
        SCOPED_TRACE("case " + std::to_string(i));
        if (in.Mode != ScaleMode::Personnel) {
            ASSERT_EQ(l.ScaleFactor, e.scale);
        }
        ASSERT_EQ(l.PrintWidth, e.width);
        ASSERT_EQ(l.PrintHeight, e.height);
        ASSERT_EQ(l.X, e.x);
        ASSERT_EQ(l.Y, e.y);
        ASSERT_EQ(l.PrintRect, (PageRect{l.X, l.Y, static_cast<std::int32_t>(e.x + e.width),
                                         static_cast<std::int32_t>(e.y + e.height)}));
        ASSERT_EQ(l.FooterOrigin,
                  (PagePoint{static_cast<std::int32_t>(e.footerX), static_cast<std::int32_t>(e.footerY)}));
        ASSERT_EQ(l.HasFrame, in.Mode == ScaleMode::Personnel);
        if (l.HasFrame) {
            ASSERT_EQ(l.FrameTopLeft, (PagePoint{l.X + 2, l.Y + 2}));
            ASSERT_EQ(l.FrameBottomRight, (PagePoint{l.X + l.PrintWidth - 2, l.Y + l.PrintHeight - 2}));
        }
        ASSERT_TRUE(l.DrawsImage);
    }
}

} // namespace
} // namespace estampor
