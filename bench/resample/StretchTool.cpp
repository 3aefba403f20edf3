// estampor-stretch [--kernel=automatic|vector|portable|extended] [--repeat=N]
//                  FILTER WIDTH HEIGHT IN.ppm OUT.ppm
// Resamples a binary PPM (P6, maxval 255) with FilterTable[FILTER] (0 to 6). With --repeat,
// Stretch runs N times and the fastest run (wall clock and thread CPU time, ms) is printed
// to standard error, so that benchmarks can time the resampling apart from the file I/O.

#include "resample/ResampleInternals.h"
#include "resample/resample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using estampor::Bitmap24;
using estampor::resample_internals::Kernel;

// Consumes blanks and whole '#' lines, leaving the next other character in the stream. At the end
// of the file peek gives EOF, which matches none of the tests, so the loop stops and the caller's
// number extraction fails.
void SkipBlanksAndComments(std::istream& in) {
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
        } else {
            return;
        }
    }
}

// The source, the work image and the destination are all held at once; beyond this many
// pixels (a wall of 8K screens is a tenth of it) a picture is refused before anything is reserved.
constexpr long kMaxPixels = 1L << 28;

// Both numbers must already be non-negative, which ReadHeaderNumber and main see to. The sides are
// tested first, so the product is formed only from sides within kMaxSide. The text in what names
// the picture in the message.
void CheckHoldable(long width, long height, const std::string& what) {
    if (width > Bitmap24::kMaxSide || height > Bitmap24::kMaxSide || width * height > kMaxPixels) {
        throw std::runtime_error(what + ": image trop grande (" + std::to_string(width) + " x " +
                                 std::to_string(height) + "; au plus " + std::to_string(Bitmap24::kMaxSide) +
                                 " pixels de côté et " + std::to_string(kMaxPixels) + " pixels en tout)");
    }
}

// Reads one header field. Zero is accepted; a negative number, other text or a number too large
// for long (the extraction fails) is refused.
long ReadHeaderNumber(std::istream& in, const std::string& path) {
    SkipBlanksAndComments(in);
    long value = -1;
    if (!(in >> value) || value < 0) {
        throw std::runtime_error(path + ": en-tête PPM invalide");
    }
    return value;
}

// Checks the header, then makes sure the announced pixels exist before the bitmap is reserved. A
// regular file is judged by its size and read row by row; other input is collected in arrived
// first and copied from there.
Bitmap24 ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": lecture impossible");
    }
    char magic[2] = {};
    in.read(magic, 2);
    if (!in || magic[0] != 'P' || magic[1] != '6') {
        throw std::runtime_error(path + ": ce n'est pas une image PPM binaire (P6)");
    }
    const long width = ReadHeaderNumber(in, path);
    const long height = ReadHeaderNumber(in, path);
    const long maxval = ReadHeaderNumber(in, path);
    if (maxval != 255) {
        throw std::runtime_error(path + ": seules les images à 255 niveaux sont lues");
    }
    CheckHoldable(width, height, path);
    // Exactly one byte is taken: the first pixel byte may itself be 10 or 32, which skipping
    // blanks would swallow.
    in.get(); // the single blank after maxval
    // The header is only a claim: a short file must not make us reserve what it declares.
    const std::uintmax_t needed =
        static_cast<std::uintmax_t>(width) * static_cast<std::uintmax_t>(height) * 3;
    const auto truncated = [&](std::uintmax_t held) {
        return std::runtime_error(path + ": image tronquée (l'en-tête annonce " + std::to_string(width) +
                                  " x " + std::to_string(height) + ", soit " + std::to_string(needed) +
                                  " octets de pixels; le fichier en contient " + std::to_string(held) + ")");
    };
    std::error_code error;
    const std::filesystem::path file(path);
    std::vector<char> arrived;
    if (std::filesystem::is_regular_file(file, error)) {
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        // After a failed read tellg gives -1, which the cast turns into the largest uintmax_t. The
        // size is then below the offset, and the file counts as holding 0 pixel bytes.
        const auto offset = static_cast<std::uintmax_t>(in.tellg());
        // Comparing size with offset first keeps the unsigned subtraction from wrapping. A 2 x 2
        // picture with an 11-byte header needs 12 more: 23 bytes pass, 20 are refused with 9 held.
        // Bytes beyond the pixels are ignored.
        if (!error && (size < offset || size - offset < needed)) {
            throw truncated(size < offset ? 0 : size - offset);
        }
    } else {
        // A pipe or a FIFO tells nothing in advance: the pixels are read first, so that what is
        // reserved never exceeds what has arrived.
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        while (arrived.size() < needed) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uintmax_t>(kChunk, needed - arrived.size()));
            const std::size_t at = arrived.size();
            arrived.resize(at + want);
            in.read(arrived.data() + at, static_cast<std::streamsize>(want));
            // The vector is cut back to the bytes received, so that the error below reports the
            // true count. A short read also sets the stream's fail state, which ends the loop.
            arrived.resize(at + static_cast<std::size_t>(in.gcount()));
            if (!in) {
                throw truncated(arrived.size());
            }
        }
    }
    Bitmap24 image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    std::vector<char> row(static_cast<std::size_t>(width) * 3);
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        if (arrived.empty()) {
            in.read(row.data(), static_cast<std::streamsize>(row.size()));
            if (!in) {
                throw std::runtime_error(path + ": image tronquée");
            }
        } else {
            std::memcpy(row.data(), arrived.data() + static_cast<std::size_t>(y) * row.size(), row.size());
        }
        std::uint8_t* out = image.Row(y);
        for (std::size_t x = 0; x < row.size(); x += 3) { // RGB in the file, BGR in memory
            out[x] = static_cast<std::uint8_t>(row[x + 2]);
            out[x + 1] = static_cast<std::uint8_t>(row[x + 1]);
            out[x + 2] = static_cast<std::uint8_t>(row[x]);
        }
    }
    return image;
}

// Stream errors are sticky: a failed open or write turns the later writes into no-ops, and the one
// test after the last row reports it. Rows are turned back from BGR to RGB.
void WritePpm(const Bitmap24& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.Width() << ' ' << image.Height() << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(image.Width()) * 3);
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* in = image.Row(y);
        for (std::size_t x = 0; x < row.size(); x += 3) {
            row[x] = static_cast<char>(in[x + 2]);
            row[x + 1] = static_cast<char>(in[x + 1]);
            row[x + 2] = static_cast<char>(in[x]);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    if (!out.flush()) {
        throw std::runtime_error(path + ": écriture impossible");
    }
}

// The whole text must be a number: "12x" is refused. An overflowing one comes back clamped to
// LONG_MAX or LONG_MIN, so the caller has to check the range.
long ParseNumber(const char* text, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') {
        throw std::runtime_error(std::string(what) + " invalide: " + text);
    }
    return value;
}

// CPU time of this thread: on a shared machine it is steadier than the wall clock.
double ThreadCpuMs() {
    // Only the difference of two readings is a duration, and work done on other threads is not
    // counted. A reading of 1 s and 500000000 ns gives 1500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Exit status 2 marks a wrong command line; errors thrown inside main's try block, bad numbers
// included, give 1.
int Usage() {
    std::cerr << "usage: estampor-stretch [--kernel=automatic|vector|portable|extended] [--repeat=N]"
                 " FILTER WIDTH HEIGHT IN.ppm OUT.ppm\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Kernel kernel = Kernel::Automatic;
    long repeat = 0;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kernel=automatic") {
            kernel = Kernel::Automatic;
        } else if (a == "--kernel=vector") {
            kernel = Kernel::Vector;
        } else if (a == "--kernel=portable") {
            kernel = Kernel::Portable;
        } else if (a == "--kernel=extended") {
            kernel = Kernel::Extended;
        } else if (a.rfind("--repeat=", 0) == 0) {
            // 9 is the length of "--repeat=". Text that is no number gives 0, which means one run
            // and no timing line.
            repeat = std::atol(a.c_str() + 9);
        } else if (a.rfind("--", 0) == 0) {
            // This catch-all for unknown options has to stay after the known ones. A single dash,
            // as in -5, does not match and is kept as a positional argument.
            return Usage();
        } else {
            // The pointer into argv is kept, since a is destroyed at the end of each pass.
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 5) {
        return Usage();
    }
    try {
        const long filter = ParseNumber(args[0], "Filtre");
        const long width = ParseNumber(args[1], "Largeur");
        const long height = ParseNumber(args[2], "Hauteur");
        if (filter < 0 || filter > 6) {
            throw std::runtime_error("Filtre hors de 0 à 6: " + std::to_string(filter));
        }
        if (width < 0 || height < 0) {
            throw std::runtime_error("Taille de destination invalide");
        }
        CheckHoldable(width, height, "destination");
        // Source and destination may each fit while the work image does not: 100 x 20000 to 20000
        // x 100 is 2000000 pixels on both sides but 400000000 in between, over the limit of
        // 268435456.
        const Bitmap24 source = ReadPpm(args[3]);
        // The work image is destination width by source height.
        CheckHoldable(width, source.Height(), "image de travail");
        Bitmap24 destination =
            Bitmap24::Uninitialized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        const estampor::FilterRecord& record = estampor::FilterTable[static_cast<std::size_t>(filter)];
        double bestWall = 0.0, bestCpu = 0.0;
        // Zero, the default, and negative counts still give one run, because the output file needs
        // it.
        for (long run = 0; run < std::max(1L, repeat); ++run) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            estampor::resample_internals::StretchWith(source, destination, record.weight, record.support,
                                                      kernel);
            const double cpu = ThreadCpuMs() - cpuStart;
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The first run sets both values, as the initial 0.0 would win each std::min. The two
            // minima are kept apart and may come from different runs.
            bestWall = run == 0 ? wall : std::min(bestWall, wall);
            bestCpu = run == 0 ? cpu : std::min(bestCpu, cpu);
        }
        if (repeat > 0) {
            std::cerr << "stretch_ms " << bestWall << " cpu_ms " << bestCpu << "\n";
        }
        WritePpm(destination, args[4]);
    } catch (const std::exception& e) {
        std::cerr << "estampor-stretch: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
