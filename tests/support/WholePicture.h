#pragma once
// Whether the main window shows the whole picture in the space a window manager gave it: a
// picture with coloured bands along its last rows and columns, and the screen read back to find
// them as thick as the preview's scale makes them. Shared by the tiling window managers' tests.

#include "app/MainWindow.h"
#include "app/ShownSize.h"
#include "image/Bitmap24.h"
#include "tests/support/WaitUntil.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace estampor::test {

constexpr int kEdgeBand = 24;
constexpr QRgb kBottomBand = qRgb(255, 0, 255);
constexpr QRgb kRightBand = qRgb(0, 255, 255);

// A picture whose edges tell whether it is seen whole: a magenta band along the bottom rows and
// a cyan one along the right columns, grey elsewhere.
inline std::shared_ptr<Bitmap24> EdgedPicture(int width, int height) {
    auto picture = std::make_shared<Bitmap24>(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int x = 0; x < width; ++x) {
            QRgb colour = qRgb(128, 128, 128);
            if (y >= height - kEdgeBand) {
                colour = kBottomBand;
            } else if (x >= width - kEdgeBand) {
                colour = kRightBand;
            }
            row[3 * x] = static_cast<std::uint8_t>(qBlue(colour));
            row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(colour));
            row[3 * x + 2] = static_cast<std::uint8_t>(qRed(colour));
        }
    }
    return picture;
}

// The pixels of `colour` on the screen along the line from `from` to `to` (a row or a column).
inline int PixelsOf(const QImage& screen, QPoint from, QPoint to, QRgb colour) {
    if (to.x() < from.x() || to.y() < from.y()) {
        return 0; // an empty area
    }
    const QPoint step(to.x() > from.x() ? 1 : 0, to.y() > from.y() ? 1 : 0);
    int count = 0;
    for (QPoint p = from;; p += step) {
        if (screen.rect().contains(p) && screen.pixel(p) == colour) {
            ++count;
        }
        if (p == to) {
            return count;
        }
    }
}

// The rows of `area` on the screen in which `colour` shows, counted down its middle column.
inline int RowsOf(const QImage& screen, const QRect& area, QRgb colour) {
    const int x = area.center().x();
    return PixelsOf(screen, QPoint(x, area.top()), QPoint(x, area.bottom()), colour);
}

// The columns of `area` in which `colour` shows, counted along its middle row.
inline int ColumnsOf(const QImage& screen, const QRect& area, QRgb colour) {
    const int y = area.center().y();
    return PixelsOf(screen, QPoint(area.left(), y), QPoint(area.right(), y), colour);
}

// Waits until the window is laid out for the size it really has on the screen (`shownRect`,
// its client area as the X server reports it), then checks that the preview and the picture
// drawn in it lie inside, that the screen (`screen`) shows both bands of a `desktop`-sized
// EdgedPicture whole, and, without a notification area, that the notice and its grab command
// are inside the window below the picture. Returns the window's client area through `shown`.
inline void ExpectWholePicture(MainWindow& window, QSize desktop, const std::function<QRect()>& shownRect,
                               const std::function<QImage()>& screen, QRect& shown) {
    ASSERT_TRUE(WaitUntil([&] {
        shown = shownRect();
        return shown.isValid() && window.width() == shown.width() && window.ShownHeight() == shown.height();
    })) << "laid out for "
        << window.width() << "x" << window.ShownHeight() << ", the window shows " << shown.width() << "x"
        << shown.height();
    window.RepaintPreview();
    const QRect preview(shown.topLeft() + window.Preview()->pos(), window.Preview()->size());
    ASSERT_TRUE(shown.contains(preview)) << "the preview runs past the window's foot";
    const double scale = window.Preview()->PreviewScale;
    const QRect drawn(preview.topLeft() +
                          QPoint(window.Preview()->PreviewOffsetX, window.Preview()->PreviewOffsetY),
                      QSize(qRound(desktop.width() * scale), qRound(desktop.height() * scale)));
    EXPECT_TRUE(preview.contains(drawn)) << "part of the picture is drawn outside the preview";

    const int band = qRound(kEdgeBand * scale);
    int rows = 0;
    int columns = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage now = screen();
        rows = RowsOf(now, drawn, kBottomBand);
        columns = ColumnsOf(now, drawn, kRightBand);
        return std::abs(rows - band) <= 1 && std::abs(columns - band) <= 1;
    })) << "the picture's bottom rows or right columns are not on the screen: "
        << rows << " rows and " << columns << " columns of bands, " << band << " expected";

    if (window.HasNotificationArea()) {
        EXPECT_EQ(window.NoTrayNotice(), nullptr);
        return;
    }
    ASSERT_NE(window.NoTrayNotice(), nullptr);
    EXPECT_TRUE(window.NoTrayNotice()->isVisible());
    auto* command = window.NoTrayNotice()->findChild<QPushButton*>(QStringLiteral("NoTrayCapture"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("Capturer l'écran"));
    EXPECT_TRUE(command->isVisible());
    const QRect notice(shown.topLeft() + window.NoTrayNotice()->pos(), window.NoTrayNotice()->size());
    const QRect onScreen(shown.topLeft() + command->mapTo(&window, QPoint(0, 0)), command->size());
    EXPECT_TRUE(shown.contains(notice)) << "the notice lies below the window's foot";
    EXPECT_TRUE(shown.contains(onScreen)) << "the grab command lies outside the window";
    // Nothing of the picture under the notice.
    EXPECT_LE(drawn.bottom(), notice.top());
}

} // namespace estampor::test
