// The reduction buttons' captions on a real X server at the display scale the test is started
// with (QT_SCALE_FACTOR): measured, they fit the button's label area; drawn, no stroke of them
// touches the button's edges (a clipped caption is cut there).
#include "app/MainWindow.h"
#include "platform/Services.h"
#include "tests/support/FindWidget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <QtMath>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace estampor {
namespace {

// The rectangle in which the style draws a text-only tool button's caption.
QRect LabelArea(const QToolButton& button) {
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.rect = button.rect();
    option.subControls = QStyle::SC_ToolButton;
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.text = button.text();
    const QRect face =
        button.style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, &button);
    const int frame = button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    return face.adjusted(frame, frame, -frame, -frame);
}

// Columns, in device pixels, of the caption's strokes over the light-blue face (grey level about
// 195), faint anti-aliased edges included.
struct Ink {
    int left = -1;
    int right = -1;
    int width = 0;
};
Ink CaptionInk(const QImage& face) {
    Ink ink;
    ink.width = face.width();
    for (int x = 0; x < face.width(); ++x) {
        for (int y = 0; y < face.height(); ++y) {
            if (qGray(face.pixel(x, y)) < 150) {
                ink.left = ink.left < 0 ? x : ink.left;
                ink.right = x;
                break;
            }
        }
    }
    return ink;
}

class CaptionFit : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<MainWindow>(state_, platform::SystemServices());
        window_->setEnabled(true);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    AppState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(CaptionFit, ReductionCaptionsFitTheirButtonsWhole) {
    const qreal scale = window_->windowHandle()->devicePixelRatio();
    const qreal expected =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    ASSERT_DOUBLE_EQ(scale, expected) << "the display scale the test was started for";
    for (QToolButton* button :
         {test::FindButton(*window_, "Reduce75Button"), test::FindButton(*window_, "Reduce66Button"),
          test::FindButton(*window_, "Reduce50Button")}) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_FALSE(button->text().isEmpty());
        // The designed height and weight stay.
        EXPECT_EQ(button->font().pixelSize(), 11);
        EXPECT_TRUE(button->font().bold());

        const QRect area = LabelArea(*button);
        const QFontMetricsF metrics(button->font(), button);
        EXPECT_LE(metrics.horizontalAdvance(button->text()), area.width());
        EXPECT_LE(metrics.boundingRect(button->text()).width(), area.width());

        // Drawn at the display's scale: dark strokes exist and stay clear of both edges.
        const QImage face = button->grab().toImage();
        ASSERT_EQ(face.width(), qRound(button->width() * scale));
        const Ink ink = CaptionInk(face);
        ASSERT_GE(ink.left, 0) << "no caption drawn";
        // The style cuts a caption wider than the label area at its edges: strokes that reach an
        // edge were cut there.
        EXPECT_GT(ink.left, qFloor(area.left() * scale)) << "caption cut at the left edge";
        EXPECT_LT(ink.right, qCeil((area.right() + 1) * scale) - 1) << "caption cut at the right edge";
        // Centred within a pixel or two of device pixels.
        EXPECT_LE(std::abs(ink.left - (ink.width - 1 - ink.right)), qRound(2 * scale) + 1);
    }
}

} // namespace
} // namespace estampor
