/*
 * Creates, copies, moves and compares images that own one padded pixel buffer. Sized construction,
 * the uninitialized factory and copying all go through the NoInit constructor, which checks the
 * sides and allocates; each then fills the buffer its own way. Moves hand the buffer over instead.
 * An image with a zero side keeps its dimensions but holds no buffer, so the pixel pointer is
 * tested before bytes are touched.
 */
#include "image/Bitmap24.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace estampor {

namespace {
void CheckSides(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0 || width > Bitmap24::kMaxSide || height > Bitmap24::kMaxSide) {
        throw std::length_error("Taille d'image invalide: " + std::to_string(width) + " x " +
                                std::to_string(height));
    }
}
} // namespace

Bitmap24::Bitmap24(std::int32_t width, std::int32_t height, NoInit) {
    // Must come first: a negative side cast to size_t would become a huge size.
    CheckSides(width, height);
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
    const std::size_t bytes = stride_ * static_cast<std::size_t>(height);
    if (bytes > 0) {
        pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    }
}

Bitmap24::Bitmap24(std::int32_t width, std::int32_t height) : Bitmap24(width, height, NoInit{}) {
    if (pixels_) {
        std::memset(pixels_.get(), 0, SizeBytes());
    }
}

Bitmap24 Bitmap24::Uninitialized(std::int32_t width, std::int32_t height) {
    Bitmap24 image(width, height, NoInit{});
    // Row padding is never read as pixels, but keep it defined for byte-wise hashing and I/O.
    if (image.pixels_ && image.stride_ != static_cast<std::size_t>(width) * 3) {
        // For width 5 the stride is 16 and the pixels take 15 bytes, so one byte per row is
        // cleared.
        for (std::int32_t y = 0; y < height; ++y) {
            std::memset(image.Row(y) + static_cast<std::size_t>(width) * 3, 0,
                        image.stride_ - static_cast<std::size_t>(width) * 3);
        }
    }
    return image;
}

Bitmap24::Bitmap24(const Bitmap24& other) : Bitmap24(other.width_, other.height_, NoInit{}) {
    // Copies the padding too, as both strides derive from the same width.
    if (pixels_) {
        std::memcpy(pixels_.get(), other.pixels_.get(), SizeBytes());
    }
}

Bitmap24& Bitmap24::operator=(const Bitmap24& other) {
    if (this != &other) {
        // Allocating before touching this image leaves it unchanged if memory runs out.
        Bitmap24 copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Bitmap24::Bitmap24(Bitmap24&& other) noexcept
    : width_(other.width_), height_(other.height_), stride_(other.stride_),
      pixels_(std::move(other.pixels_)) {
    // Zeroed so the source's dimensions match its now null buffer.
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
}

Bitmap24& Bitmap24::operator=(Bitmap24&& other) noexcept {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        stride_ = other.stride_;
        pixels_ = std::move(other.pixels_);
        other.width_ = other.height_ = 0;
        other.stride_ = 0;
    }
    return *this;
}

bool operator==(const Bitmap24& a, const Bitmap24& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_) {
        return false;
    }
    // Excludes the padding, which may differ between equal images.
    const std::size_t rowBytes = static_cast<std::size_t>(a.width_) * 3;
    if (rowBytes == 0) {
        return true; // no pixel storage at all (a zero-width image may still have rows)
    }
    for (std::int32_t y = 0; y < a.height_; ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace estampor
