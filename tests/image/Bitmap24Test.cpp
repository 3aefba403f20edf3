/*
 * Checks the memory layout and value behaviour of Bitmap24: three bytes per pixel, rows padded to
 * a multiple of four bytes, deep copies, moves and a limit on each side. The tests write through
 * Row and read back through Row or Data, which pins down that rows follow one another at a
 * distance of Stride bytes. Each test builds its own images, so their order does not matter.
 */
#include "image/Bitmap24.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace estampor {
namespace {

TEST(Bitmap24, RowsArePaddedToFourBytes) {
    struct Case {
        std::int32_t width;
        std::size_t stride;
    };
    for (const Case c :
         {Case{0, 0}, Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}, Case{1023, 3072}}) {
        Bitmap24 image(c.width, 2);
        EXPECT_EQ(image.Stride(), c.stride) << "width " << c.width;
        EXPECT_EQ(image.SizeBytes(), c.stride * 2);
    }
}

TEST(Bitmap24, NewImageIsBlackAndRowsDoNotOverlap) {
    // Five pixels take 15 visible bytes of a 16-byte row, so index 14 is the last visible one;
    // written in row 1, it must turn up at 16 + 14 = 30 from Data().
    Bitmap24 image(5, 3);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (int x = 0; x < 15; ++x) {
            EXPECT_EQ(image.Row(y)[x], 0);
        }
    }
    image.Row(1)[14] = 7;
    EXPECT_EQ(image.Row(2)[0], 0);
    EXPECT_EQ(image.Data()[image.Stride() + 14], 7);
}

TEST(Bitmap24, CopyIsDeepAndEqualityIgnoresPadding) {
    Bitmap24 a(3, 2);
    a.Row(0)[0] = 10;
    Bitmap24 b(a);
    EXPECT_EQ(a, b);
    b.Row(0)[0] = 11;
    EXPECT_EQ(a.Row(0)[0], 10);
    EXPECT_FALSE(a == b);

    Bitmap24 c(3, 2);
    c.Row(0)[0] = 10;
    c.Row(0)[9] = 99; // padding byte: 3 px * 3 bytes = 9 visible bytes in a 12-byte row
    EXPECT_EQ(a, c);
}

TEST(Bitmap24, MovedFromImageIsEmpty) {
    Bitmap24 a(4, 4);
    Bitmap24 b(std::move(a));
    EXPECT_EQ(b.Width(), 4);
    EXPECT_TRUE(a.Empty()); // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(a.SizeBytes(), 0u);
}

TEST(Bitmap24, ZeroSizedImagesAreEmptyButValid) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        Bitmap24 image(w, h);
        EXPECT_TRUE(image.Empty());
        Bitmap24 copy(image);
        EXPECT_EQ(copy, image);
    }
}

TEST(Bitmap24, RejectsNegativeAndHugeSides) {
    EXPECT_THROW(Bitmap24(-1, 1), std::length_error);
    EXPECT_THROW(Bitmap24(1, -1), std::length_error);
    EXPECT_THROW(Bitmap24(Bitmap24::kMaxSide + 1, 1), std::length_error);
    EXPECT_THROW(Bitmap24::Uninitialized(1, Bitmap24::kMaxSide + 1), std::length_error);
}

TEST(Bitmap24, UninitializedImageHasDefinedPadding) {
    // One pixel fills bytes 0 to 2, so byte 3 is the row's only padding.
    Bitmap24 image = Bitmap24::Uninitialized(1, 3);
    for (std::int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(image.Row(y)[3], 0);
    }
}

} // namespace
} // namespace estampor
