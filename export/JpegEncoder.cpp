#include "export/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace estampor {

// Lets the destination callbacks reach the encoder's output buffer.
struct JpegEncoderAccess {
    static std::uint8_t* Data(JpegEncoder& e) { return e.output_; }
    static std::size_t Capacity(const JpegEncoder& e) { return e.capacity_; }
    static bool Grow(JpegEncoder& e) { return e.Grow(); }
    static void SetUsed(JpegEncoder& e, std::size_t used) { e.used_ = used; }
};

namespace {

// libjpeg's default error_exit ends the process. Ours jumps back to the frame that started the
// compression with the message kept here; that frame holds no object with a destructor.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data is impossible on the encoding side) are not printed on stderr.
void SilentOutput(j_common_ptr) {}

struct Destination {
    jpeg_destination_mgr pub;
    JpegEncoder* encoder;
};

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = JpegEncoderAccess::Data(*dest->encoder);
    dest->pub.free_in_buffer = JpegEncoderAccess::Capacity(*dest->encoder);
}

// Called only when the reserved buffer is full (a picture that compresses worse than its
// estimate): the buffer doubles.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const std::size_t filled = JpegEncoderAccess::Capacity(*dest->encoder);
    if (!JpegEncoderAccess::Grow(*dest->encoder)) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    }
    dest->pub.next_output_byte = JpegEncoderAccess::Data(*dest->encoder) + filled;
    dest->pub.free_in_buffer = JpegEncoderAccess::Capacity(*dest->encoder) - filled;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    JpegEncoderAccess::SetUsed(*dest->encoder,
                               JpegEncoderAccess::Capacity(*dest->encoder) - dest->pub.free_in_buffer);
}

// Blue-green-red to red-green-blue. The same loop is compiled twice: with AVX2 the compiler
// turns it into byte shuffles, several times faster on a 4K screen than the plain version.
#define ESTAMPOR_BGR_TO_RGB_BODY                                                                          \
    for (std::int32_t x = 0; x < width; ++x) {                                                            \
        dst[3 * x + 0] = src[3 * x + 2];                                                                  \
        dst[3 * x + 1] = src[3 * x + 1];                                                                  \
        dst[3 * x + 2] = src[3 * x + 0];                                                                  \
    }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void BgrToRgbAvx2(const std::uint8_t* __restrict src, JSAMPLE* __restrict dst,
                                                  std::int32_t width) {
    ESTAMPOR_BGR_TO_RGB_BODY
}
#endif

void BgrToRgbPlain(const std::uint8_t* __restrict src, JSAMPLE* __restrict dst, std::int32_t width) {
    ESTAMPOR_BGR_TO_RGB_BODY
}
#undef ESTAMPOR_BGR_TO_RGB_BODY

using RowConverter = void (*)(const std::uint8_t*, JSAMPLE*, std::int32_t);

RowConverter ChooseRowConverter() {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
        return BgrToRgbAvx2;
    }
#endif
    return BgrToRgbPlain;
}

void WriteRows(jpeg_compress_struct* cinfo, const Bitmap24& image, JSAMPLE* rgb) {
    static const RowConverter convert = ChooseRowConverter();
    JSAMPROW rows[1] = {rgb};
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        // The picture stores blue, green, red; libjpeg is handed red, green, blue.
        convert(image.Row(y), rgb, image.Width());
        jpeg_write_scanlines(cinfo, rows, 1);
    }
}

// Runs the whole compression. Returns false when libjpeg reported an error (message in err).
// Nothing in this frame has a destructor, so the long jump skips no clean-up.
bool Compress(jpeg_compress_struct* cinfo, ErrorManager* err, Destination* dest, const Bitmap24* image,
              int quality, JSAMPLE* rgb) {
    if (setjmp(err->jump) != 0) {
        return false;
    }
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->pub;
    cinfo->image_width = static_cast<JDIMENSION>(image->Width());
    cinfo->image_height = static_cast<JDIMENSION>(image->Height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    WriteRows(cinfo, *image, rgb);
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

JpegEncoder::~JpegEncoder() { std::free(output_); }

int JpegEncoder::ClampQuality(std::int32_t quality) {
    if (quality < 1) {
        return 1;
    }
    if (quality > 100) {
        return 100;
    }
    return quality;
}

std::size_t JpegEncoder::InitialCapacity(std::int32_t width, std::int32_t height) {
    // The raw pixel count times three plus room for the headers and tables: a photograph or
    // a screen at quality 100 stays well below it; pure noise may not, and grows the buffer.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 + 4096;
}

bool JpegEncoder::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return true;
    }
    void* grown = std::realloc(output_, capacity);
    if (grown == nullptr) {
        return false;
    }
    output_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

bool JpegEncoder::Grow() {
    if (capacity_ > std::numeric_limits<std::size_t>::max() / 2) {
        return false;
    }
    return Reserve(capacity_ == 0 ? 4096 : capacity_ * 2);
}

std::span<const std::uint8_t> JpegEncoder::Encode(const Bitmap24& image, std::int32_t quality) {
    if (image.Empty()) {
        throw std::invalid_argument("Impossible d'enregistrer une image vide");
    }
    if (!Reserve(std::min(InitialCapacity(image.Width(), image.Height()), maximumReserve_))) {
        throw std::bad_alloc();
    }
    rgbRow_.resize(static_cast<std::size_t>(image.Width()) * 3);
    used_ = 0;

    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    err.message[0] = '\0';
    Destination dest{};
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    dest.encoder = this;

    const bool ok = Compress(&cinfo, &err, &dest, &image, ClampQuality(quality), rgbRow_.data());
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        used_ = 0;
        throw std::runtime_error(std::string("Erreur de l'encodeur JPEG: ") + err.message);
    }
    return {output_, used_};
}

} // namespace estampor
