// The preview's scaled copy of the picture: exact sizes, averaging rather than dropping
// pixels, a cache that never shows a stale picture, and the sampled first paint of a large
// picture that the exact copy replaces.
#include "app/MainWindow.h"
#include "app/Widgets.h"
#include "image/Bitmap24.h"
#include "image/PreviewGeometry.h"
#include "tests/support/FindWidget.h"

#include <QImage>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SamplePicture, EachDevicePixelIsThePicturePixelUnderItsCentre) {
    const struct {
        QSize picture, target;
    } cases[] = {
        {{3840, 2160}, {520, 292}}, {{7, 5}, {3, 2}}, {{2000, 3}, {17, 1}},
        {{5, 3}, {11, 7}},          {{1, 1}, {4, 3}}, {{641, 479}, {640, 480}},
    };
    for (const auto& c : cases) {
        // Every pixel names its own place: blue and green the column, red the row.
        Bitmap24 picture(c.picture.width(), c.picture.height());
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                picture.Row(y)[3 * x] = static_cast<std::uint8_t>(x & 0xFF);
                picture.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(x >> 8);
                picture.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(y & 0xFF);
            }
        }
        const QImage sampled = SamplePicture(picture, c.target);
        ASSERT_EQ(sampled.size(), c.target);
        ASSERT_EQ(sampled.format(), QImage::Format_RGB32);
        for (int oy = 0; oy < c.target.height(); ++oy) {
            for (int ox = 0; ox < c.target.width(); ++ox) {
                const int x = static_cast<int>((ox + 0.5) * c.picture.width() / c.target.width());
                const int y = static_cast<int>((oy + 0.5) * c.picture.height() / c.target.height());
                const QRgb p = sampled.pixel(ox, oy);
                ASSERT_EQ(qBlue(p) + 256 * qGreen(p), x) << ox << "," << oy << " of " << c.target.width();
                ASSERT_EQ(qRed(p), y & 0xFF) << ox << "," << oy << " of " << c.target.height();
            }
        }
    }
    EXPECT_TRUE(SamplePicture(Bitmap24(0, 10), QSize(10, 10)).isNull());
    EXPECT_TRUE(SamplePicture(Bitmap24(10, 10), QSize(10, 0)).isNull());
}

// A shown window and a picture large enough to be sampled first: one-pixel squares of black
// and white, which samples show black or white and the averaging shows grey.
class PreviewFirstPaint : public ::testing::Test {
  protected:
    void SetUp() override {
        picture_ = std::make_shared<Bitmap24>(1920, 1080);
        for (int y = 0; y < picture_->Height(); ++y) {
            for (int x = 0; x < picture_->Width(); ++x) {
                std::fill_n(picture_->Row(y) + 3 * x, 3, static_cast<std::uint8_t>((x + y) % 2 ? 0 : 255));
            }
        }
        window_ = std::make_unique<MainWindow>(state_, platform::SystemServices());
        window_->resize(520, 455);
        window_->PlaceToolbarAndPreview();
    }
    PreviewBox& Box() { return *window_->Preview(); }
    // The picture's rectangle on the canvas, and the averaged copy that belongs there.
    QRect Target() {
        const PreviewGeometry g = ComputePreviewGeometry(
            Box().width(), Box().height(), picture_->Width(), picture_->Height(),
            test::FindButton(*window_, "ToScaleButton")->isChecked(), picture_->Width(), picture_->Height());
        return QRect(g.OffsetX, g.OffsetY, g.Width, g.Height);
    }
    QImage Drawn() { return Box().Canvas().copy(Target()); }
    QImage ExactCopy() { return ScalePicture(*picture_, Target().size()); }
    bool WaitForExact() {
        return QTest::qWaitFor([this] { return !Box().ShowsSampledCopy(); }, 5000);
    }
    AppState state_;
    std::shared_ptr<Bitmap24> picture_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(PreviewFirstPaint, TheSamplesShowFirstAndTheExactAverageOnceTheWindowHasPainted) {
    // As a grab arrives: the picture while the window is hidden, then the window shown.
    state_.Image.Replace(picture_, ReferenceSize{1920, 1080});
    window_->RepaintPreview();
    ASSERT_TRUE(Box().ShowsSampledCopy());
    const QRgb centre =
        Box().Canvas().pixel(Box().Canvas().width() / 2, Box().Canvas().height() / 2) & 0xFFFFFF;
    EXPECT_TRUE(centre == 0u || centre == 0xFFFFFFu) << std::hex << centre;
    Box().RefineNow();
    EXPECT_TRUE(Box().ShowsSampledCopy()) << "nothing is averaged for a preview nobody sees";

    window_->show();
    ASSERT_TRUE(WaitForExact());
    const QImage exact = ExactCopy();
    ASSERT_FALSE(exact.isNull());
    EXPECT_EQ(Drawn(), exact) << "after the first paint, the preview is the averaged copy, pixel for pixel";
    const int grey = qGray(exact.pixel(exact.width() / 2, exact.height() / 2));
    EXPECT_TRUE(grey > 80 && grey < 180) << grey << ": the squares are averaged to a grey";

    // An edit in place shows its samples, then its exact copy.
    for (int y = 0; y < picture_->Height(); ++y) {
        std::fill_n(picture_->Row(y), 3 * picture_->Width(), static_cast<std::uint8_t>(y % 2 ? 40 : 60));
    }
    window_->RepaintPreview();
    EXPECT_TRUE(Box().ShowsSampledCopy());
    ASSERT_TRUE(WaitForExact());
    EXPECT_EQ(Drawn(), ExactCopy());
}

TEST_F(PreviewFirstPaint, AMarkDrawnOverTheSamplesStaysOverTheExactCopy) {
    state_.Image.Replace(picture_, ReferenceSize{1920, 1080});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const int x0 = Box().PreviewOffsetX + 10, y0 = Box().PreviewOffsetY + 10;
    const int x1 = x0 + 90, y1 = y0 + 60;
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished mark" : "live mark");
        window_->RepaintPreview();
        ASSERT_TRUE(Box().ShowsSampledCopy());
        window_->PreviewMouseDown(x0, y0);
        window_->PreviewMouseMove(x1, y1);
        if (finished) {
            window_->PreviewMouseUp(x1, y1);
        }
        Box().RefineNow();
        ASSERT_FALSE(Box().ShowsSampledCopy());
        EXPECT_EQ(Box().MarkReady, finished);
        EXPECT_EQ(Box().Marking, !finished);
        if (finished) {
            // Drawn as the release drew it: black, over the averaged copy.
            for (const QPoint p : {QPoint(x0, y0), QPoint(x1, y1), QPoint((x0 + x1) / 2, y0)}) {
                EXPECT_EQ(Box().Canvas().pixel(p) & 0xFFFFFF, 0u) << p.x() << "," << p.y();
            }
        } else {
            // Inverted over the averaged copy: inverting it again leaves the copy alone.
            Box().DrawMarkRectangle(QPoint(x0, y0), QPoint(x1, y1), PreviewBox::PenMode::NotXor);
            Box().Marking = false;
        }
        const QImage drawn = Drawn();
        const QImage exact = ExactCopy();
        const QPoint inside(x0 + 30 - Box().PreviewOffsetX, y0 + 30 - Box().PreviewOffsetY);
        EXPECT_EQ(drawn.pixel(inside), exact.pixel(inside));
        if (!finished) {
            EXPECT_EQ(drawn, exact);
        }
    }
}

class PreviewCache : public ::testing::Test {
  protected:
    void SetUp() override {
        picture_ = std::make_shared<Bitmap24>(1600, 1200);
        Fill(*picture_, Qt::red);
        state_.Image.Replace(picture_, ReferenceSize{1600, 1200});
        window_ = std::make_unique<MainWindow>(state_, platform::SystemServices());
        window_->resize(520, 455);
        window_->PlaceToolbarAndPreview();
        window_->RepaintPreview();
    }
    QRgb Centre() {
        const QImage& canvas = window_->Preview()->Canvas();
        return canvas.pixel(canvas.width() / 2, canvas.height() / 2) & 0xFFFFFF;
    }
    AppState state_;
    std::shared_ptr<Bitmap24> picture_;
    std::unique_ptr<MainWindow> window_;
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
    window_->Preview()->RenderCanvas();
    EXPECT_EQ(Centre(), 0x00FF00u);
}

TEST_F(PreviewCache, StartingAMarkDoesNotScaleAgain) {
    const auto before = window_->Preview()->ScaleCount();
    window_->PreviewMouseDown(100, 100);
    window_->PreviewMouseMove(200, 150);
    window_->PreviewMouseUp(200, 150);
    window_->PreviewMouseDown(10, 10);
    EXPECT_EQ(window_->Preview()->ScaleCount(), before);
    EXPECT_FALSE(window_->Preview()->MarkReady);
    EXPECT_TRUE(window_->Preview()->Marking);
}

TEST_F(PreviewCache, MarkingStatesFollowThePressMoveRelease) {
    // No move before the release: a zone of no size, still ready for the crop.
    window_->PreviewMouseDown(50, 60);
    EXPECT_TRUE(window_->Preview()->Marking);
    window_->PreviewMouseUp(300, 300);
    EXPECT_FALSE(window_->Preview()->Marking);
    EXPECT_TRUE(window_->Preview()->MarkReady);
    EXPECT_EQ(window_->Preview()->MarkStart, QPoint(50, 60));
    EXPECT_EQ(window_->Preview()->MarkEnd, QPoint(50, 60)) << "the release does not move the end";
    // A release with no live mark still says a zone is ready.
    window_->RepaintPreview();
    EXPECT_FALSE(window_->Preview()->MarkReady);
    window_->PreviewMouseUp(10, 10);
    EXPECT_TRUE(window_->Preview()->MarkReady);
    // Moves without a press change nothing.
    window_->PreviewMouseMove(400, 20);
    EXPECT_EQ(window_->Preview()->MarkEnd, QPoint(50, 60));
}

} // namespace
} // namespace estampor
