#include "platform/PictureEncoding.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace estampor::platform {

namespace {

void PutLe16(char*& at, std::uint16_t v) {
    *at++ = static_cast<char>(v & 0xFF);
    *at++ = static_cast<char>(v >> 8);
}

void PutLe32(char*& at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        *at++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void PutBe32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
}

// Qt's default resolution for a new picture (96 dots per inch), as its own writer puts it.
constexpr std::uint32_t kDotsPerMeter = 3780;

// A file of a screen's size is written into fresh pages: 2 MB pages take a few faults where
// 4 kB pages take hundreds. Only for buffers large enough to be mappings of their own.
void PreferLargePages(char* data, std::size_t bytes) {
    if (bytes < (4u << 20)) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Rows handed to zlib at a time: a few hundred kilobytes, and a point to notice a cancel.
constexpr std::int32_t kRowsPerBatch = 16;

} // namespace

QByteArray EncodeBmp(const Bitmap24& picture) {
    if (picture.Empty()) {
        return QByteArray();
    }
    const std::size_t stride = picture.Stride();
    const std::size_t pixels = picture.SizeBytes();
    constexpr std::size_t kHeader = 14 + 40;
    if (pixels > 0x7FFFFFFFu - kHeader) {
        throw std::length_error("Image trop grande pour le presse-papiers");
    }
    QByteArray bmp(static_cast<qsizetype>(kHeader + pixels), Qt::Uninitialized);
    char* at = bmp.data();
    PreferLargePages(at, static_cast<std::size_t>(bmp.size()));
    *at++ = 'B';
    *at++ = 'M';
    PutLe32(at, static_cast<std::uint32_t>(kHeader + pixels));
    PutLe32(at, 0);
    PutLe32(at, kHeader);
    PutLe32(at, 40);
    PutLe32(at, static_cast<std::uint32_t>(picture.Width()));
    PutLe32(at, static_cast<std::uint32_t>(picture.Height())); // positive: bottom row first
    PutLe16(at, 1);
    PutLe16(at, 24);
    PutLe32(at, 0); // BI_RGB
    PutLe32(at, static_cast<std::uint32_t>(pixels));
    PutLe32(at, kDotsPerMeter);
    PutLe32(at, kDotsPerMeter);
    PutLe32(at, 0);
    PutLe32(at, 0);
    // Same byte order (blue, green, red) and the same padding to four bytes.
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
        std::memcpy(at, picture.Row(y), stride);
        at += stride;
    }
    return bmp;
}

QByteArray EncodePng(const Bitmap24& picture, int level, const std::atomic<bool>* cancel) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    if (picture.Empty()) {
        return QByteArray(); // no PNG has a side of zero
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 + 1;

    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) {
        throw std::bad_alloc();
    }
    struct Ender {
        z_stream& z;
        ~Ender() { deflateEnd(&z); }
    } ender{z};
    const uLong raw = static_cast<uLong>(rowBytes * static_cast<std::size_t>(height));
    const std::size_t bound = deflateBound(&z, raw);
    // Signature, IHDR (25), IDAT's length and type (8), its data, its CRC (4), IEND (12).
    constexpr std::size_t kBefore = 8 + 25 + 8;
    if (bound > 0x7FFFFFFFu - kBefore - 16) {
        throw std::length_error("Image trop grande pour le presse-papiers");
    }
    QByteArray png(static_cast<qsizetype>(kBefore + bound + 16), Qt::Uninitialized);
    char* out = png.data();
    PreferLargePages(out, static_cast<std::size_t>(png.size()));
    std::memcpy(out, "\x89PNG\r\n\x1a\n", 8);
    PutBe32(out + 8, 13);
    std::memcpy(out + 12, "IHDR", 4);
    PutBe32(out + 16, static_cast<std::uint32_t>(width));
    PutBe32(out + 20, static_cast<std::uint32_t>(height));
    out[24] = 8; // bits per channel
    out[25] = 2; // truecolour
    out[26] = out[27] = out[28] = 0;
    PutBe32(out + 29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out + 12), 17)));
    std::memcpy(out + 37, "IDAT", 4);

    z.next_out = reinterpret_cast<Bytef*>(out + kBefore);
    z.avail_out = static_cast<uInt>(bound);
    std::vector<std::uint8_t> batch(rowBytes * kRowsPerBatch);
    for (std::int32_t y0 = 0; y0 < height; y0 += kRowsPerBatch) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return QByteArray();
        }
        const std::int32_t rows = std::min(kRowsPerBatch, height - y0);
        std::uint8_t* line = batch.data();
        for (std::int32_t y = y0; y < y0 + rows; ++y, line += rowBytes) {
            // Average filter: each byte less the mean of the same channel to its left and
            // above (screen pictures are smooth both ways); the file wants red, green, blue
            // where the row holds blue, green, red.
            const std::uint8_t* s = picture.Row(y);
            const std::uint8_t* up = y > 0 ? picture.Row(y - 1) : nullptr;
            line[0] = 3;
            std::uint8_t* d = line + 1;
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t at = static_cast<std::size_t>(x) * 3;
                for (int k = 0; k < 3; ++k) {
                    const std::size_t from = at + static_cast<std::size_t>(2 - k);
                    const unsigned left = x > 0 ? s[from - 3] : 0u;
                    const unsigned above = up != nullptr ? up[from] : 0u;
                    d[at + static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(s[from] - ((left + above) >> 1));
                }
            }
        }
        z.next_in = batch.data();
        z.avail_in = static_cast<uInt>(rowBytes * static_cast<std::size_t>(rows));
        const bool last = y0 + rows >= height;
        const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            throw std::runtime_error("Compression de l'image impossible");
        }
    }
    const std::size_t data = z.total_out;
    PutBe32(out + 33, static_cast<std::uint32_t>(data));
    PutBe32(out + kBefore + data,
            static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(out + 37), static_cast<uInt>(data + 4))));
    char* end = out + kBefore + data + 4;
    PutBe32(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    PutBe32(end + 8, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IEND"), 4)));
    png.resize(static_cast<qsizetype>(kBefore + data + 16));
    png.squeeze();
    return png;
}

} // namespace estampor::platform
