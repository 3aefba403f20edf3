// The preview's scaled copy of the picture: exact sizes, averaging rather than dropping
// pixels, and a cache that never shows a stale picture.
#include "app/Uimprime.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace estampor {
namespace {

void Fill(Bitmap24& b, QColor c) {
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            b.Row(y)[3 * x] = static_cast<std::uint8_t>(c.blue());
            b.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(c.green());
            b.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(c.red());
        }
    }
}

TEST(ScalePicture, GivesExactlyTheRequestedSize) {
    const struct {
        QSize picture, target;
    } cases[] = {
        {{3840, 2160}, {520, 292}}, {{3840, 2160}, {1040, 585}}, {{5120, 1440}, {520, 146}},
        {{1024, 768}, {520, 390}},  {{300, 200}, {520, 347}},    {{1, 1}, {520, 390}},
        {{2000, 3}, {17, 1}},       {{7, 5000}, {1, 333}},       {{641, 479}, {640, 480}},
    };
    for (const auto& c : cases) {
        Bitmap24 picture(c.picture.width(), c.picture.height());
        Fill(picture, QColor(10, 200, 30));
        const QImage scaled = ScalePicture(picture, c.target);
        EXPECT_EQ(scaled.size(), c.target) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(scaled.format(), QImage::Format_RGB32);
        // A flat colour stays flat right to the edges.
        for (const QPoint p : {QPoint(0, 0), QPoint(c.target.width() - 1, c.target.height() - 1)}) {
            EXPECT_EQ(scaled.pixel(p) & 0xFFFFFF, 0x0AC81Eu);
        }
    }
}

TEST(ScalePicture, WholeBlocksAreAveragedExactly) {
    // 4 x 2 to 2 x 1: each output pixel is the rounded mean of a 2 x 2 block.
    Bitmap24 picture(4, 2);
    const int values[2][4] = {{0, 10, 100, 255}, {1, 2, 200, 254}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                picture.Row(y)[3 * x + ch] = static_cast<std::uint8_t>(values[y][x]);
            }
        }
    }
    const QImage scaled = ScalePicture(picture, QSize(2, 1));
    EXPECT_EQ(qRed(scaled.pixel(0, 0)), 3);   // 13 / 4 = 3.25
    EXPECT_EQ(qRed(scaled.pixel(1, 0)), 202); // 809 / 4 = 202.25
    EXPECT_EQ(qBlue(scaled.pixel(1, 0)), 202);
}

TEST(ScalePicture, ThinLinesSurviveAStrongReduction) {
    // One-pixel black lines every 37 pixels on white: dropping pixels would miss most of them.
    Bitmap24 picture(3840, 2160);
    Fill(picture, Qt::white);
    for (int x = 0; x < picture.Width(); x += 37) {
        for (int y = 0; y < picture.Height(); ++y) {
            std::fill_n(picture.Row(y) + 3 * x, 3, std::uint8_t{0});
        }
    }
    const QImage scaled = ScalePicture(picture, QSize(520, 292));
    int traces = 0;
    for (int x = 0; x < scaled.width(); ++x) {
        traces += qGray(scaled.pixel(x, 146)) < 245 ? 1 : 0;
    }
    // 104 lines over 520 columns: about one column in five shows one.
    EXPECT_GT(traces, 90);
    EXPECT_LT(traces, 400) << "not a grey smear either";
}

TEST(ScalePicture, EnlargingRepeatsPixels) {
    Bitmap24 picture(2, 1);
    Fill(picture, Qt::black);
    std::fill_n(picture.Row(0) + 3, 3, std::uint8_t{255});
    const QImage scaled = ScalePicture(picture, QSize(10, 5));
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(scaled.pixel(x, 2) & 0xFFFFFF, x < 5 ? 0u : 0xFFFFFFu) << x;
    }
}

TEST(ScalePicture, NothingToScale) {
    EXPECT_TRUE(ScalePicture(Bitmap24(0, 10), QSize(10, 10)).isNull());
    EXPECT_TRUE(ScalePicture(Bitmap24(10, 10), QSize(0, 10)).isNull());
}

class PreviewCache : public ::testing::Test {
  protected:
    void SetUp() override {
        picture_ = std::make_shared<Bitmap24>(1600, 1200);
        Fill(*picture_, Qt::red);
        state_.Image.Replace(picture_, ReferenceSize{1600, 1200});
        window_ = std::make_unique<TImprime>(state_, platform::SystemServices());
        window_->resize(520, 455);
        LayoutMainWindow(*window_);
        window_->RepaintPreview();
    }
    QRgb Centre() {
        const QImage& canvas = window_->PaintBox1->Canvas();
        return canvas.pixel(canvas.width() / 2, canvas.height() / 2) & 0xFFFFFF;
    }
    AppState state_;
    std::shared_ptr<Bitmap24> picture_;
    std::unique_ptr<TImprime> window_;
};

TEST_F(PreviewCache, AnEditInPlaceShowsAfterTheRepaint) {
    ASSERT_EQ(Centre(), 0xFF0000u);
    Fill(*picture_, Qt::blue); // as the negative or the grey do, same bytes, same size
    window_->RepaintPreview();
    EXPECT_EQ(Centre(), 0x0000FFu);
}

TEST_F(PreviewCache, ANewPictureAtTheSameSizeShows) {
    auto other = std::make_shared<Bitmap24>(1600, 1200);
    Fill(*other, Qt::green);
    state_.Image.Replace(other);
    picture_.reset();
    // Even a paint that is not the explicit repaint must not reuse the old copy.
    window_->PaintBox1->RenderCanvas();
    EXPECT_EQ(Centre(), 0x00FF00u);
}

TEST_F(PreviewCache, StartingAMarkDoesNotScaleAgain) {
    const auto before = window_->PaintBox1->ScaleCount();
    window_->PaintBox1MouseDown(100, 100);
    window_->PaintBox1MouseMove(200, 150);
    window_->PaintBox1MouseUp(200, 150);
    window_->PaintBox1MouseDown(10, 10);
    EXPECT_EQ(window_->PaintBox1->ScaleCount(), before);
    EXPECT_FALSE(window_->PaintBox1->MarkReady);
    EXPECT_TRUE(window_->PaintBox1->Marking);
}

TEST_F(PreviewCache, MarkingStatesFollowThePressMoveRelease) {
    // No move before the release: a zone of no size, still ready for the crop.
    window_->PaintBox1MouseDown(50, 60);
    EXPECT_TRUE(window_->PaintBox1->Marking);
    window_->PaintBox1MouseUp(300, 300);
    EXPECT_FALSE(window_->PaintBox1->Marking);
    EXPECT_TRUE(window_->PaintBox1->MarkReady);
    EXPECT_EQ(window_->PaintBox1->MarkStart, QPoint(50, 60));
    EXPECT_EQ(window_->PaintBox1->MarkEnd, QPoint(50, 60)) << "the release does not move the end";
    // A release with no live mark still says a zone is ready.
    window_->RepaintPreview();
    EXPECT_FALSE(window_->PaintBox1->MarkReady);
    window_->PaintBox1MouseUp(10, 10);
    EXPECT_TRUE(window_->PaintBox1->MarkReady);
    // Moves without a press change nothing.
    window_->PaintBox1MouseMove(400, 20);
    EXPECT_EQ(window_->PaintBox1->MarkEnd, QPoint(50, 60));
}

} // namespace
} // namespace estampor
