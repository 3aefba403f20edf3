#pragma once
// A shown main window over a fresh AppState, with message boxes recorded instead of shown,
// for the tests that run the edit commands in-process.

#include "app/MainWindow.h"
#include "platform/Messages.h"
#include "tests/support/Pictures.h"
#include "tests/support/TestServices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace estampor::test {

class EditWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        settingsPath_ = config_.filePath(QStringLiteral("estampor.ini"));
        platform::Services services = test::ServicesWithBoxes([this](const platform::BoxRecord& record) {
            boxes_.push_back(record);
            return false;
        });
        SettingsFileAt(services, &settingsPath_);
        window_ = std::make_unique<MainWindow>(state_, std::move(services));
        window_->setEnabled(true);
        window_->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override { window_.reset(); }

    // As a grab brings it (a new history), on the reference size there was.
    std::shared_ptr<Bitmap24> Load(Bitmap24 image) {
        state_.Image.Replace(std::make_shared<Bitmap24>(std::move(image)), state_.Image.Reference());
        return state_.Image.CapturedImage();
    }

    QTemporaryDir config_;
    QString settingsPath_;
    AppState state_;
    std::unique_ptr<MainWindow> window_;
    std::vector<platform::BoxRecord> boxes_;
};

// A pasted or published picture (RGB888) equals the image, pixel for pixel.
inline void ExpectSamePicture(const QImage& rgbPicture, const Bitmap24& image) {
    ASSERT_EQ(rgbPicture.width(), image.Width());
    ASSERT_EQ(rgbPicture.height(), image.Height());
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const uchar* rgb = rgbPicture.constScanLine(y);
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const Pixel bgr = PixelAt(image, x, y);
            ASSERT_EQ(rgb[3 * x], bgr[2]) << "x " << x << " y " << y;
            ASSERT_EQ(rgb[3 * x + 1], bgr[1]) << "x " << x << " y " << y;
            ASSERT_EQ(rgb[3 * x + 2], bgr[0]) << "x " << x << " y " << y;
        }
    }
}

} // namespace estampor::test
