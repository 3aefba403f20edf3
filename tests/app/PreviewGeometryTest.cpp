// The preview geometry and the window arithmetic, checked against worked figures.
#include "image/PreviewGeometry.h"
#include "image/ImageEdits.h"
#include "numeric/RoundEven.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace estampor {
namespace {

struct GeometryCase {
    const char* name;
    std::int32_t boxW, boxH, imageW, imageH;
    bool proportional;
    double refW, refH;
    double scale;
    std::int32_t w, h, offX, offY;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviewGeometryTable : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PreviewGeometryTable, MatchesWorkedFigures) {
    const GeometryCase& c = GetParam();
    const PreviewGeometry g =
        ComputePreviewGeometry(c.boxW, c.boxH, c.imageW, c.imageH, c.proportional, c.refW, c.refH);
    ASSERT_TRUE(g.Valid);
    EXPECT_DOUBLE_EQ(g.Scale, c.scale);
    EXPECT_EQ(g.Width, c.w);
    EXPECT_EQ(g.Height, c.h);
    EXPECT_EQ(g.OffsetX, c.offX);
    EXPECT_EQ(g.OffsetY, c.offY);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, PreviewGeometryTable,
    ::testing::Values(
        // 312.5 rounds to the even 312.
        GeometryCase{"FitWideImage", 520, 390, 1040, 625, false, 1024, 768, 0.5, 520, 312, 0, 39},
        // A reduced image drawn at half the size of the full screen, centred.
        GeometryCase{"ProportionalReduced", 520, 390, 512, 384, true, 1024, 768, 0.5078125, 260, 195, 130,
                     97},
        GeometryCase{"FitReducedFillsBox", 520, 390, 512, 384, false, 1024, 768, 520.0 / 512.0, 520, 390, 0,
                     0},
        // The whole grab of a 1024 x 768 desktop in the default preview, either mode.
        GeometryCase{"ProportionalFullGrab", 520, 390, 1024, 768, true, 1024, 768, 0.5078125, 520, 390, 0, 0},
        // Tall image in a wide box: the width ratio is the smaller one.
        GeometryCase{"FitTallImage", 520, 390, 100, 1000, false, 1024, 768, 0.39, 39, 390, 240, 0},
        // The picture is larger than the box in proportional mode when it outgrew the reference:
        // negative offsets, truncated toward zero.
        GeometryCase{"ProportionalLargerThanReference", 100, 100, 1281, 1281, true, 640, 480, 100.0 / 640.0,
                     200, 200, -50, -50},
        GeometryCase{"OddRemainderTruncates", 101, 100, 2000, 1000, false, 640, 480, 0.0505, 101, 51, 0, 24},
        // An image of no width in fit mode: the height ratio decides, nothing to draw.
        GeometryCase{"FitNoWidth", 520, 390, 0, 300, false, 1024, 768, 1.3, 0, 390, 260, 0},
        GeometryCase{"ProportionalNoSize", 520, 390, 0, 0, true, 1024, 768, 0.5078125, 0, 0, 260, 195}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST(PreviewGeometryTest, FitModeWithoutAnyImageSizeDrawsNothing) {
    // 0 x 0 in fit mode divides by zero both ways; a box of no size as well makes 0 / 0.
    const struct { std::int32_t boxW, boxH; } boxes[] = {{520, 390}, {0, 0}, {0, 390}};
    for (const auto& box : boxes) {
        const PreviewGeometry g = ComputePreviewGeometry(box.boxW, box.boxH, 0, 0, false, 1024, 768);
        EXPECT_FALSE(g.Valid) << box.boxW << "x" << box.boxH;
        EXPECT_FALSE(g.Drawable());
    }
}

TEST(PreviewGeometryTest, DrawableNeedsBothSides) {
    EXPECT_TRUE(ComputePreviewGeometry(520, 390, 10, 10, false, 640, 480).Drawable());
    EXPECT_FALSE(ComputePreviewGeometry(520, 390, 0, 10, false, 640, 480).Drawable());
    EXPECT_FALSE(ComputePreviewGeometry(0, 390, 10, 10, false, 640, 480).Drawable());
}

// A window manager may give the window another size than the resize rule asked for (sway and
// i3 stretch a tiled window over the output). Whatever the client area, the preview below the
// toolbar and above the foot strip holds the whole picture in its proportions, and a zone
// marked on the drawn picture is the same zone of the picture.
struct ImposedCase {
    const char* name;
    std::int32_t clientW, clientH, footH; // as the window manager gave it; the notice's strip
    std::int32_t imageW, imageH;          // the grab, a desktop of the same size
    PreviewBoxPlace box;                  // expected
    std::int32_t drawnW, drawnH, offX, offY;
};

void PrintTo(const ImposedCase& c, std::ostream* os) {
    *os << c.name;
}

class ImposedWindowSize : public ::testing::TestWithParam<ImposedCase> {};

TEST_P(ImposedWindowSize, ShowsTheWholePictureAndMapsTheMarkOntoIt) {
    const ImposedCase& c = GetParam();
    const PreviewBoxPlace box = PlacePreviewBox(c.clientW, c.clientH, 65, c.footH);
    EXPECT_EQ(box, c.box);
    for (const bool proportional : {true, false}) {
        SCOPED_TRACE(proportional ? "screen-proportional" : "fit");
        const PreviewGeometry g = ComputePreviewGeometry(box.Width, box.Height, c.imageW, c.imageH,
                                                         proportional, c.imageW, c.imageH);
        ASSERT_TRUE(g.Drawable());
        EXPECT_EQ(g.Width, c.drawnW);
        EXPECT_EQ(g.Height, c.drawnH);
        EXPECT_EQ(g.OffsetX, c.offX);
        EXPECT_EQ(g.OffsetY, c.offY);
        // Nothing of the picture lies outside the box, so nothing of it is off the screen.
        EXPECT_GE(g.OffsetX, 0);
        EXPECT_GE(g.OffsetY, 0);
        EXPECT_LE(g.OffsetX + g.Width, box.Width);
        EXPECT_LE(g.OffsetY + g.Height, box.Height);
        // Proportions kept to the pixel that rounding may cost.
        EXPECT_LE(std::abs(static_cast<double>(g.Width) * c.imageH / c.imageW - g.Height), 1.0);
        // The mark over the whole drawn picture is the whole picture.
        EXPECT_EQ(MarkToImageZone(g.OffsetX, g.OffsetY, g.OffsetX + g.Width, g.OffsetY + g.Height, g.Scale,
                                  g.OffsetX, g.OffsetY, c.imageW, c.imageH),
                  (ImageZone{0, 0, c.imageW, c.imageH}));
        // The drawn middle quarter is the picture's middle quarter, within the pixel a
        // preview pixel covers.
        const ImageZone middle =
            MarkToImageZone(g.OffsetX + g.Width / 4, g.OffsetY + g.Height / 4, g.OffsetX + 3 * g.Width / 4,
                            g.OffsetY + 3 * g.Height / 4, g.Scale, g.OffsetX, g.OffsetY, c.imageW, c.imageH);
        const double slack = 1.0 / g.Scale + 1.0;
        EXPECT_NEAR(middle.X1, c.imageW / 4.0, slack);
        EXPECT_NEAR(middle.Y1, c.imageH / 4.0, slack);
        EXPECT_NEAR(middle.X2, 3.0 * c.imageW / 4.0, slack);
        EXPECT_NEAR(middle.Y2, 3.0 * c.imageH / 4.0, slack);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Figures, ImposedWindowSize,
    ::testing::Values(
        // sway with its bar: the rule asked 1280 x 865, the tile is 1280 x 777. Drawn 1:1 the
        // picture lost its 88 lowest rows; 712 / 800 = 0.89 fits it.
        ImposedCase{"SwayTileUnderItsBar", 1280, 777, 0, 1280, 800, {65, 1280, 712}, 1139, 712, 70, 0},
        // sway without a bar, the notice (two lines, 45 pixels with its margins) at the foot.
        ImposedCase{"SwayWholeOutputWithNotice", 1280, 800, 45, 1280, 800, {65, 1280, 690}, 1104, 690, 88, 0},
        // Two windows side by side in one output: a tall, narrow tile.
        ImposedCase{"HalfOfTheOutput", 640, 800, 0, 1280, 800, {65, 640, 735}, 640, 400, 0, 167},
        // A portrait desktop's picture in a wide tile.
        ImposedCase{"PortraitPictureWideTile", 1920, 1080, 61, 1080, 1920, {65, 1920, 954}, 537, 954, 691, 0},
        // A window taller than the rule (the rule asked less than the tile gives).
        ImposedCase{"TallerThanAsked", 1024, 1000, 0, 1024, 768, {65, 1024, 935}, 1024, 768, 0, 83}),
    [](const ::testing::TestParamInfo<ImposedCase>& info) { return std::string(info.param.name); });

TEST(PreviewBoxPlaceTest, ABoxTooSmallForToolbarAndFootHasNoHeight) {
    const struct {
        std::int32_t clientW, clientH, toolbarH, footH;
        PreviewBoxPlace expected;
    } cases[] = {
        {520, 100, 65, 45, {65, 520, 0}},
        {520, 65, 65, 0, {65, 520, 0}},
        {0, 0, 65, 0, {65, 0, 0}},
        // Sizes a window system never gives, which must not overflow into a positive height.
        {-5, 10, 65, 0, {65, 0, 0}},
        {100,
         std::numeric_limits<std::int32_t>::min(),
         65,
         std::numeric_limits<std::int32_t>::max(),
         {65, 100, 0}},
        {100,
         std::numeric_limits<std::int32_t>::max(),
         65,
         10,
         {65, 100, std::numeric_limits<std::int32_t>::max() - 75}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlacePreviewBox(c.clientW, c.clientH, c.toolbarH, c.footH), c.expected)
            << c.clientW << "x" << c.clientH << " toolbar " << c.toolbarH << " foot " << c.footH;
    }
}

struct DesktopCase {
    std::int32_t desktopW, desktopH;
    std::int32_t heightFor520; // client height when the client is 520 wide
    std::int32_t enlargedW, enlargedH;
};

TEST(WindowArithmeticTest, ResizeRuleAndEnlargeFigures) {
    const DesktopCase cases[] = {
        {1024, 768, 455, 835, 691},   // 626 x 1.333... = 834.67; 626.25 rounds to 626
        {1280, 1024, 481, 1070, 921}, // (921 - 65) x 1.25
        {768, 1024, 758, 691, 986},   // portrait: 90 % of the width, 921.33 under the toolbar
        {2560, 1024, 273, 2140, 921}, // two 1280 x 1024 side by side
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.desktopW << "x" << c.desktopH);
        EXPECT_EQ(ResizedClientHeight(520, 65, c.desktopW, c.desktopH), c.heightFor520);
        const std::int32_t w = EnlargedClientWidth(65, c.desktopW, c.desktopH);
        EXPECT_EQ(w, c.enlargedW);
        EXPECT_EQ(ResizedClientHeight(w, 65, c.desktopW, c.desktopH), c.enlargedH);
    }
}

TEST(WindowArithmeticTest, RatioIsHeldAsADouble) {
    // 1024 / 768 and 1920 / 1080 held as doubles are a little below 4/3 and 16/9, so widths
    // whose exact quotient ends in .5 round up rather than to the even neighbour.
    // 2048 / 1024 = 2 is exact: true ties, to the even neighbour.
    struct Case {
        std::int32_t width, desktopW, desktopH, height;
    };
    const Case cases[] = {
        {342, 1024, 768, 65 + 257},  {398, 1024, 768, 65 + 299},  {344, 1024, 768, 65 + 258},
        {8, 1920, 1080, 65 + 5},     {520, 1920, 1080, 65 + 293}, {1000, 1920, 1080, 65 + 563},
        {5, 2048, 1024, 65 + 2},     {7, 2048, 1024, 65 + 4},     {521, 2048, 1024, 65 + 260},
        {523, 2048, 1024, 65 + 262},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizedClientHeight(c.width, 65, c.desktopW, c.desktopH), c.height)
            << c.width << " on " << c.desktopW << "x" << c.desktopH;
    }
}

TEST(WindowArithmeticTest, DegenerateDesktopStaysDefined) {
    EXPECT_EQ(ResizedClientHeight(520, 65, 0, 0), 65);
    EXPECT_EQ(ResizedClientHeight(520, 65, 1024, 0), 65);
    EXPECT_EQ(EnlargedClientWidth(65, 0, 768), 0);
    // A square desktop is not wider than high: 90 % of its width.
    EXPECT_EQ(EnlargedClientWidth(65, 1000, 1000), 900);
    // Huge desktops do not overflow the 9/10 product.
    EXPECT_EQ(EnlargedClientWidth(65, 400000000, 300000000), RoundEven((270000000.0L - 65) * (4.0L / 3.0L)));
}

} // namespace
} // namespace estampor
