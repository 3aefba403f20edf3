/*
 * Compares the JPEG encoder with two independent judges: cjpeg, whose file must match byte for
 * byte, and a libjpeg decoder, which shows what a reader gets from the data. Generated pictures go
 * to the encoder directly and to cjpeg through a PPM file, so both sides start from the same
 * pixels. Other cases cover the quality limits, pictures without pixels, libjpeg errors and an
 * output buffer that has to grow. Several cases use one encoder for many pictures, so anything
 * left over from an earlier encode would show as differing bytes.
 */
#include "export/JpegEncoder.h"

#include "tests/export/TestFiles.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace estampor {
namespace {

using test::ReadAll;

// Smooth gradients with a pseudo-random texture and per-channel differences, so that a
// swapped channel, a lost row or a wrong table shows in the compressed bytes.
Bitmap24 Pattern(std::int32_t width, std::int32_t height, std::uint32_t seed = 1) {
    Bitmap24 image(width, height);
    // Unsigned arithmetic wraps by definition, so a given seed yields the same picture on each run
    // and machine.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give noise from 0 to 15. They are taken because the low bits of
            // this kind of generator repeat after a short period.
            const int noise = static_cast<int>(state >> 28);
            // The mask wraps values instead of clamping them: x = 40 with noise 5 gives 285,
            // stored as 29.
            row[3 * x + 0] = static_cast<std::uint8_t>((x * 7 + noise) & 0xFF);           // blue
            row[3 * x + 1] = static_cast<std::uint8_t>((y * 5 + x * 2 + noise) & 0xFF);   // green
            row[3 * x + 2] = static_cast<std::uint8_t>((255 - y * 3 + noise * 3) & 0xFF); // red
        }
    }
    return image;
}

// The same pixels as a binary PPM (red, green, blue).
QByteArray AsPpm(const Bitmap24& image) {
    // A 3 by 5 picture starts with "P6\n3 5\n255\n". Exactly one whitespace character may follow
    // the 255, since the next byte is already pixel data.
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(image.Width()) + ' ' +
                     QByteArray::number(image.Height()) + "\n255\n";
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.Row(y);
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            // Bitmap rows hold blue first while PPM wants red first, hence the offsets 2, 1, 0.
            ppm.append(static_cast<char>(row[3 * x + 2]));
            ppm.append(static_cast<char>(row[3 * x + 1]));
            ppm.append(static_cast<char>(row[3 * x + 0]));
        }
    }
    return ppm;
}

// Checks with EXPECT because ASSERT macros can only return from void functions. The file names are
// fixed, so calls that share a folder overwrite each other's files.
QByteArray ReferenceJpeg(const Bitmap24& image, int quality, const QString& folder) {
    const QString ppm = folder + "/in.ppm";
    const QString jpg = folder + "/ref.jpg";
    EXPECT_TRUE(test::WriteAll(ppm, AsPpm(image)));
    QProcess cjpeg;
    // The options have to mirror the encoder's own settings for the bytes to agree. "-baseline"
    // caps table entries at 255, which matters at low quality: at quality 1 an entry of 16 would
    // scale to 800.
    cjpeg.start(QStringLiteral(CJPEG_PATH),
                {"-dct", "float", "-quality", QString::number(quality), "-baseline", "-outfile", jpg, ppm});
    EXPECT_TRUE(cjpeg.waitForFinished(60000)) << "cjpeg did not finish";
    EXPECT_EQ(cjpeg.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cjpeg.exitCode(), 0) << cjpeg.readAllStandardError().toStdString();
    return ReadAll(jpg);
}

// Makes its own copy, so a result can still be compared after the same encoder has run again.
QByteArray Bytes(std::span<const std::uint8_t> data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The defaults are chosen to fail the checks: 0 components marks a failed decode, and progressive
// starts as true where the test expects false.
struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE jpegColorSpace = JCS_UNKNOWN;
    bool progressive = true;
    std::vector<std::uint8_t> rgb;
};

// pub must stay the first member: libjpeg only knows the address of pub, and the error handler
// casts that address back to the whole struct to reach jump.
struct DecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Decodes with libjpeg to red-green-blue; components 0 when the data is not a JPEG.
Decoded Decode(const QByteArray& jpeg) {
    Decoded out;
    jpeg_decompress_struct cinfo{};
    DecodeError err;
    cinfo.err = jpeg_std_error(&err.pub);
    // libjpeg requires that error_exit does not return, and its default handler ends the process.
    // Jumping back lets bad data show up as a failed check.
    err.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<DecodeError*>(c->err)->jump, 1);
    };
    // setjmp gives 0 when called directly and 1 when the handler jumps here. A new Decoded is
    // returned because out may be partly filled by then.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These describe the file itself and are known once the header is read.
    out.jpegColorSpace = cinfo.jpeg_color_space;
    out.progressive = cinfo.progressive_mode != 0;
    out.components = cinfo.num_components;
    // Has to follow jpeg_read_header, which sets its own default output colour space, and precede
    // jpeg_start_decompress, which acts on the choice.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // jpeg_read_scanlines advances output_scanline, which is what ends the loop. Rows are packed
    // without padding, width * 3 bytes each.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

TEST(JpegEncoder, SameBytesAsCjpegWithFloatDctAndBaselineTables) {
    ASSERT_STRNE(CJPEG_PATH, "") << "cjpeg (libjpeg-turbo-progs) is needed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Size {
        std::int32_t width, height;
    };
    // Odd sizes leave partial 16x16 blocks at the right and bottom edges, and 1-pixel images
    // exercise the padding of both.
    const Size sizes[] = {{1, 1}, {3, 5}, {17, 9}, {33, 31}, {101, 67}, {250, 3}};
    JpegEncoder encoder; // reused across pictures, as the benchmark uses it
    for (const Size size : sizes) {
        // The width doubles as the seed, so each size gets its own noise.
        const Bitmap24 image = Pattern(size.width, size.height, static_cast<std::uint32_t>(size.width));
        for (const int quality : {1, 25, 70, 100}) {
            const QByteArray expected = ReferenceJpeg(image, quality, folder.path());
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(Bytes(encoder.Encode(image, quality)), expected)
                << size.width << "x" << size.height << " at quality " << quality;
        }
    }
}

TEST(JpegEncoder, FileIsBaselineYCbCrWithTheTrueColours) {
    // Four flat quadrants aligned with the 16x16 blocks: no ringing at the sample points.
    const struct {
        std::uint8_t r, g, b;
    } quadrant[4] = {{230, 20, 10}, {15, 200, 30}, {20, 40, 240}, {250, 250, 250}};
    Bitmap24 image(64, 32);
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 64; ++x) {
            // The colours form four upright strips of 16 pixels: x = 15 falls in strip 0, x = 16
            // in strip 1.
            const auto& c = quadrant[x / 16];
            image.Row(y)[3 * x + 0] = c.b;
            image.Row(y)[3 * x + 1] = c.g;
            image.Row(y)[3 * x + 2] = c.r;
        }
    }
    JpegEncoder encoder;
    const Decoded decoded = Decode(Bytes(encoder.Encode(image, 100)));
    // The size and component checks are fatal because the samples below index into rgb, which is
    // empty after a failed decode.
    ASSERT_EQ(decoded.components, 3);
    EXPECT_EQ(decoded.jpegColorSpace, JCS_YCbCr);
    EXPECT_FALSE(decoded.progressive);
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 32);
    for (int q = 0; q < 4; ++q) {
        // Samples row 16 at the middle of each strip, away from its edges. For q = 1 that is
        // column 24, so the offset is (1024 + 24) * 3 = 3144. The tolerance of 4 leaves room for
        // rounding in the colour conversion and the transform.
        const std::uint8_t* px = &decoded.rgb[(static_cast<std::size_t>(16) * 64 + (q * 16 + 8)) * 3];
        EXPECT_NEAR(px[0], quadrant[q].r, 4) << "quadrant " << q;
        EXPECT_NEAR(px[1], quadrant[q].g, 4) << "quadrant " << q;
        EXPECT_NEAR(px[2], quadrant[q].b, 4) << "quadrant " << q;
    }
}

TEST(JpegEncoder, QualityIsLimitedToOneToHundred) {
    const struct {
        std::int32_t stored;
        int used;
    } cases[] = {{INT32_MIN, 1}, {-5, 1},    {0, 1},     {1, 1},          {55, 55},
                 {100, 100},     {101, 100}, {300, 100}, {INT32_MAX, 100}};
    for (const auto c : cases) {
        EXPECT_EQ(JpegEncoder::ClampQuality(c.stored), c.used) << c.stored;
    }
    // And the encoder applies it: out-of-range values give the bytes of the nearest limit.
    const Bitmap24 image = Pattern(24, 16);
    JpegEncoder encoder;
    const QByteArray q1 = Bytes(encoder.Encode(image, 1));
    const QByteArray q100 = Bytes(encoder.Encode(image, 100));
    // Without this difference the comparisons below could not tell which limit had been applied.
    EXPECT_NE(q1, q100);
    EXPECT_EQ(Bytes(encoder.Encode(image, 0)), q1);
    EXPECT_EQ(Bytes(encoder.Encode(image, -40)), q1);
    EXPECT_EQ(Bytes(encoder.Encode(image, 300)), q100);
}

TEST(JpegEncoder, ImageWithoutPixelsIsRefusedWithAMessage) {
    JpegEncoder encoder;
    // One zero dimension is enough to make a picture empty, so each is also tried alone.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{9, 0}}) {
        try {
            encoder.Encode(Bitmap24(w, h), 90);
            ADD_FAILURE() << w << "x" << h << " was encoded";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Impossible d'enregistrer une image vide");
        }
    }
}

TEST(JpegEncoder, LibraryErrorComesBackAsExceptionAndEncoderStaysUsable) {
    // Wider than JPEG allows (65500): libjpeg raises its error inside jpeg_start_compress.
    JpegEncoder encoder;
    // std::invalid_argument is not a std::runtime_error, so the refusal used for empty pictures
    // would not be accepted here.
    try {
        encoder.Encode(Bitmap24(65501, 1), 90);
        ADD_FAILURE() << "an over-wide image was encoded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Maximum supported image dimension is 65500"), std::string::npos)
            << e.what();
    }
    // The encoder that has just failed must match a new one, which shows that nothing of the
    // aborted picture remains in it.
    const Bitmap24 image = Pattern(13, 11);
    JpegEncoder fresh;
    EXPECT_EQ(Bytes(encoder.Encode(image, 80)), Bytes(fresh.Encode(image, 80)));
}

TEST(JpegEncoder, OutputLargerThanTheReservedBufferIsComplete) {
    ASSERT_STRNE(CJPEG_PATH, "") << "cjpeg (libjpeg-turbo-progs) is needed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Bitmap24 image = Pattern(101, 67);
    const QByteArray expected = ReferenceJpeg(image, 100, folder.path());
    // A reserve far below the output: the buffer has to grow several times during the encode.
    for (const std::size_t reserve : {std::size_t{1}, std::size_t{700}, std::size_t{5000}}) {
        // Keeps the case meaningful: if the expected file were no larger than twice the reserve,
        // the buffer might hardly need to grow.
        ASSERT_LT(reserve * 2, static_cast<std::size_t>(expected.size()));
        JpegEncoder small(reserve);
        EXPECT_EQ(Bytes(small.Encode(image, 100)), expected) << "reserve " << reserve;
        // and once more with the grown buffer kept
        EXPECT_EQ(Bytes(small.Encode(image, 100)), expected) << "reserve " << reserve;
    }
}

} // namespace
} // namespace estampor
