// What the clipboard hands to other programs, without a display: the PNG and BMP files are
// the picture pixel for pixel, and an edit in place after a Detach leaves them as published.
#include "platform/ClipboardPicture.h"
#include "platform/PictureEncoding.h"

#include "image/ImageEdits.h"
#include "tests/support/Pictures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace estampor::platform {
namespace {

// Decodes `file` and compares every pixel with `picture` (row padding ignored).
void ExpectFileShows(const QByteArray& file, const char* format, const Bitmap24& picture,
                     const std::string& what) {
    const QImage decoded = QImage::fromData(file, format).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(decoded.width(), picture.Width()) << what;
    ASSERT_EQ(decoded.height(), picture.Height()) << what;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        const uchar* line = decoded.constScanLine(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            // RGB888 is red, green, blue; the picture is blue, green, red.
            ASSERT_EQ(line[3 * x], row[3 * x + 2]) << what << " at " << x << ", " << y;
            ASSERT_EQ(line[3 * x + 1], row[3 * x + 1]) << what << " at " << x << ", " << y;
            ASSERT_EQ(line[3 * x + 2], row[3 * x]) << what << " at " << x << ", " << y;
        }
    }
}

struct Size {
    std::int32_t width;
    std::int32_t height;
};
// Widths whose rows need 1, 2 and 3 bytes of padding, a single pixel, and more rows than
// the encoder's batch.
const Size kSizes[] = {{1, 1}, {5, 3}, {6, 7}, {7, 2}, {64, 40}, {333, 17}};

TEST(PictureEncoding, PngAndBmpCarryEveryPixel) {
    for (const Size s : kSizes) {
        const Bitmap24 picture =
            test::Noise(s.width, s.height, static_cast<std::uint32_t>(s.width * 31 + s.height));
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        ExpectFileShows(EncodePng(picture, 0), "PNG", picture, what + " stored PNG");
        ExpectFileShows(EncodePng(picture, 1), "PNG", picture, what + " fast PNG");
        ExpectFileShows(EncodePng(picture, 2), "PNG", picture, what + " PNG of the clipboard");
        ExpectFileShows(EncodeBmp(picture), "BMP", picture, what + " BMP");
    }
}

TEST(PictureEncoding, AnEmptyPictureGivesNoFileAndACancelStopsThePng) {
    EXPECT_TRUE(EncodePng(Bitmap24(0, 5), 1).isEmpty());
    EXPECT_TRUE(EncodeBmp(Bitmap24(4, 0)).isEmpty());
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(EncodePng(test::Noise(40, 40, 3), 1, &cancel).isEmpty());
}

TEST(ClipboardPicture, OffersTheImageTypesAndServesThePicture) {
    auto picture = std::make_shared<Bitmap24>(test::Noise(37, 21, 9));
    const ClipboardPicture data(picture);
    EXPECT_EQ(data.formats(), (QStringList{"image/png", "image/bmp"}));
    // Qt's image type would make Qt offer every type it can write (xpm, ppm, jpeg...) and
    // convert the whole picture on the GUI thread for each request.
    EXPECT_FALSE(data.hasImage());
    for (const char* type :
         {"application/x-qt-image", "image/x-xpixmap", "image/xpm", "image/ppm", "image/jpeg"}) {
        EXPECT_FALSE(data.hasFormat(QString::fromLatin1(type))) << type;
    }
    ExpectFileShows(data.data(QStringLiteral("image/png")), "PNG", *picture, "image/png");
    ExpectFileShows(data.data(QStringLiteral("image/bmp")), "BMP", *picture, "image/bmp");
    const QImage image = qvariant_cast<QImage>(data.imageData());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB888),
              QImage::fromData(data.PreparedPng(), "PNG").convertToFormat(QImage::Format_RGB888));
}

TEST(ClipboardPicture, AnEditInPlaceAfterDetachLeavesWhatWasPublished) {
    struct Case {
        const char* name;
        void (*edit)(Bitmap24&);
        bool waitForPng; // detach after the PNG is ready, or while it may still be compressed
    };
    const Case cases[] = {{"negative, PNG ready", Negate, true},
                          {"grey, PNG in progress", MakeGrey, false},
                          {"negative, PNG in progress", Negate, false}};
    for (const Case& c : cases) {
        auto picture = std::make_shared<Bitmap24>(test::Noise(300, 200, 17));
        const Bitmap24 published(*picture);
        ClipboardPicture data(picture);
        if (c.waitForPng) {
            data.PreparedPng();
        }
        data.Detach(*picture);
        c.edit(*picture);
        ASSERT_NE(*picture, published) << c.name;
        ExpectFileShows(data.data(QStringLiteral("image/png")), "PNG", published,
                        std::string(c.name) + " png");
        ExpectFileShows(data.data(QStringLiteral("image/bmp")), "BMP", published,
                        std::string(c.name) + " bmp");
        const QImage image = qvariant_cast<QImage>(data.imageData());
        QByteArray bmp = EncodeBmp(published);
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB888),
                  QImage::fromData(bmp, "BMP").convertToFormat(QImage::Format_RGB888))
            << c.name;
    }
}

// A new grab lets go of the old picture first: that used to wait for the old picture's whole
// PNG. The program's picture is freed at once, and the clipboard serves its copy.
TEST(ClipboardPicture, LettingGoOfThePictureDoesNotWaitForItsPngAndKeepsServingIt) {
    auto picture = std::make_shared<Bitmap24>(test::Noise(3000, 2000, 5));
    const Bitmap24 published(*picture);
    ClipboardPicture data(picture);
    data.Release();
    EXPECT_FALSE(data.PngReady()) << "the release waited for the compression";
    const std::weak_ptr<Bitmap24> freed = picture;
    picture.reset();
    EXPECT_TRUE(freed.expired()) << "the clipboard still holds the program's picture";
    const QByteArray png = data.PreparedPng();
    ExpectFileShows(png, "PNG", published, "png after the release");
    EXPECT_EQ(data.data(QStringLiteral("image/png")), png);
    ExpectFileShows(data.data(QStringLiteral("image/bmp")), "BMP", published, "bmp after the release");
}

TEST(ClipboardPicture, DetachOfAnotherPictureKeepsServingThePublishedOne) {
    auto picture = std::make_shared<Bitmap24>(test::Noise(20, 10, 2));
    auto other = std::make_shared<Bitmap24>(test::Noise(20, 10, 3));
    ClipboardPicture data(picture);
    data.Detach(*other);
    Negate(*other);
    ExpectFileShows(data.data(QStringLiteral("image/bmp")), "BMP", *picture, "bmp");
}

} // namespace
} // namespace estampor::platform
