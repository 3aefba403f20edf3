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

#if defined(JCS_EXTENSIONS)
// libjpeg-turbo reads blue-green-red rows itself and converts them to YCbCr with the same
// tables as red-green-blue input, so the file is byte for byte the one RGB rows would give;
// handing the picture's own rows over saves a full copy of the image.
constexpr J_COLOR_SPACE kInputColorSpace = JCS_EXT_BGR;

void WriteRows(jpeg_compress_struct* cinfo, const Bitmap24& image, JSAMPLE*) {
    constexpr std::int32_t kBatch = 16;
    JSAMPROW rows[kBatch];
    std::int32_t y = 0;
    while (y < image.Height()) {
        const std::int32_t count = std::min(kBatch, image.Height() - y);
        for (std::int32_t i = 0; i < count; ++i) {
            // libjpeg only reads the rows; its API is not const-qualified.
            rows[i] = const_cast<JSAMPROW>(image.Row(y + i));
        }
        y += static_cast<std::int32_t>(jpeg_write_scanlines(cinfo, rows, static_cast<JDIMENSION>(count)));
    }
}
#else
// A plain libjpeg takes red-green-blue only: convert each row into the reused buffer.
constexpr J_COLOR_SPACE kInputColorSpace = JCS_RGB;

void WriteRows(jpeg_compress_struct* cinfo, const Bitmap24& image, JSAMPLE* rgb) {
    JSAMPROW rows[1] = {rgb};
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* src = image.Row(y);
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            rgb[3 * x + 0] = src[3 * x + 2];
            rgb[3 * x + 1] = src[3 * x + 1];
            rgb[3 * x + 2] = src[3 * x + 0];
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
}
#endif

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
    cinfo->in_color_space = kInputColorSpace;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    WriteRows(cinfo, *image, rgb);
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

JpegEncoder::~JpegEncoder() {
    std::free(output_);
}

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
#if !defined(JCS_EXTENSIONS)
    rgbRow_.resize(static_cast<std::size_t>(image.Width()) * 3);
#endif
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
