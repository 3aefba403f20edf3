#pragma once
// The picture type of the whole program: 24 bits per pixel, bytes blue-green-red,
// row 0 at the top, each row padded to a multiple of four bytes (the device-
// independent bitmap layout, which the printer and the clipboard paths rely on).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace estampor {

class Bitmap24 {
  public:
    // Largest side accepted; keeps width * 3 and stride * height far inside size_t and int32.
    static constexpr std::int32_t kMaxSide = 1 << 16;

    Bitmap24() = default;
    // A blank (black) image. Throws std::length_error for a negative or oversized side,
    // std::bad_alloc when memory runs out.
    Bitmap24(std::int32_t width, std::int32_t height);
    // Same size rules, pixels left undefined: for producers that overwrite every byte.
    static Bitmap24 Uninitialized(std::int32_t width, std::int32_t height);

    Bitmap24(const Bitmap24& other);
    Bitmap24& operator=(const Bitmap24& other);
    Bitmap24(Bitmap24&& other) noexcept;
    Bitmap24& operator=(Bitmap24&& other) noexcept;
    ~Bitmap24() = default;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Bytes from one row to the next: 3 * width rounded up to a multiple of 4.
    std::size_t Stride() const { return stride_; }
    std::size_t SizeBytes() const { return stride_ * static_cast<std::size_t>(height_); }

    std::uint8_t* Data() { return pixels_.get(); }
    const std::uint8_t* Data() const { return pixels_.get(); }
    std::uint8_t* Row(std::int32_t y) { return pixels_.get() + stride_ * static_cast<std::size_t>(y); }
    const std::uint8_t* Row(std::int32_t y) const {
        return pixels_.get() + stride_ * static_cast<std::size_t>(y);
    }

    static std::size_t StrideFor(std::int32_t width) {
        return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    }

    // Pixel equality over the visible bytes (padding ignored).
    friend bool operator==(const Bitmap24& a, const Bitmap24& b);

  private:
    struct NoInit {};
    Bitmap24(std::int32_t width, std::int32_t height, NoInit);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t stride_ = 0;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

} // namespace estampor
