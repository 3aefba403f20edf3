#include "print/PrintLayout.h"

#include "numeric/RoundEven.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace estampor {

namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Sums of 32-bit lengths are formed in 64 bits and limited back, so that no page, however
// absurd its measurements, overflows a signed integer.
std::int32_t Limit32(std::int64_t v) {
    if (v < kMin32) {
        return static_cast<std::int32_t>(kMin32);
    }
    if (v > kMax32) {
        return static_cast<std::int32_t>(kMax32);
    }
    return static_cast<std::int32_t>(v);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The power of ten of a written number's first non-zero digit: digits "123.4" with exponent
// "e-5" give 2 - 5 = -3. Used only for numbers that no floating type can hold, so the digits
// are not all zeros; the exponent saturates far beyond any reachable value.
std::int64_t DecimalOrder(std::string_view mantissa, std::string_view exponent) {
    constexpr std::int64_t kFar = 1'000'000'000'000;
    std::int64_t order = 0;
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    for (std::size_t k = 0; k < mantissa.size(); ++k) {
        if (mantissa[k] != '.' && mantissa[k] != '0') {
            order =
                k < point ? static_cast<std::int64_t>(point - k) - 1 : -static_cast<std::int64_t>(k - point);
            break;
        }
    }
    std::int64_t power = 0;
    bool powerNegative = false;
    for (const char c : exponent) {
        if (c == '-') {
            powerNegative = true;
        } else if (IsDigit(c) && power < kFar) {
            power = power * 10 + (c - '0');
        }
    }
    return order + (powerNegative ? -power : power);
}

// An extended value kept as a double: rounded to nearest, ties to even, with the values past
// the largest double (and its half unit) going to infinity rather than to undefined behaviour.
double ToDouble(long double value) {
    // 2^1024 - 2^970: halfway between the largest double and 2^1024; the tie goes to infinity,
    // the even neighbour.
    const long double overflowAt = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
    if (value >= overflowAt) {
        return std::numeric_limits<double>::infinity();
    }
    if (value <= -overflowAt) {
        return -std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(value);
}

// The ratio of two lengths: the quotient is formed in extended precision (64-bit significand)
// and then kept as a double, two roundings that a plain double division would merge into one.
double Ratio(long double numerator, long double denominator) {
    return static_cast<double>(numerator / denominator);
}

} // namespace

namespace {

// A custom size as read, and where its well-formed part ends in the text.
struct ScannedSize {
    double value = 0.0;
    std::size_t end = 0; // 0 when the text holds no number
};

ScannedSize ScanCustomSize(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t intDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
            ++fracDigits;
        }
        // "5." is 5 and ".5" is 0.5; a lone "." is no number.
        if (intDigits + fracDigits > 0) {
            i = j;
        }
    }
    if (intDigits + fracDigits == 0) {
        return {};
    }
    const std::size_t mantissaEnd = i;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        const std::size_t expDigitsStart = j;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
        }
        if (j > expDigitsStart) {
            end = j; // an exponent without digits is not part of the number
        }
    }

    // The number is read in extended precision and then kept as a double, like every other
    // real of the layout. from_chars reads "-" but not "+", independently of the C locale.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + end;
    long double value = 0.0L;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond even the extended range: the order of magnitude of the written value tells an
        // overflow (a value of 1 or more) from an underflow.
        const std::int64_t order = DecimalOrder(text.substr(mantissaStart, mantissaEnd - mantissaStart),
                                                text.substr(mantissaEnd, end - mantissaEnd));
        value = order >= 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
    } else if (ec != std::errc() || ptr != last) {
        return {};
    }
    const double stored = ToDouble(value);
    return {negative ? -stored : stored, end};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

double ParseCustomSize(std::string_view text) {
    return ScanCustomSize(text).value;
}

std::string CustomSizeProblem(std::string_view field, std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    const std::string name(field);
    const std::string written(text.substr(first, last - first));
    if (written.empty()) {
        return "La " + name + " est vide : elle doit être un nombre plus grand que zéro.";
    }
    const ScannedSize scanned = ScanCustomSize(text);
    if (scanned.end == 0 || scanned.end < last) {
        return "La " + name + " « " + written + " » n'est pas un nombre (par exemple 4.75).";
    }
    if (!(scanned.value > 0.0)) {
        return "La " + name + " « " + written + " » doit être plus grande que zéro.";
    }
    if (!std::isfinite(scanned.value)) {
        return "La " + name + " « " + written + " » est trop grande.";
    }
    return {};
}

PrintLayout ComputePrintLayout(const PrintLayoutInput& in) {
    PrintLayout out;
    const bool imageEmpty = in.ImageWidth <= 0 || in.ImageHeight <= 0;
    const bool pageEmpty = in.PageWidth <= 0 || in.PageHeight <= 0;

    // Image size used: never more than the screen it was grabbed from.
    double iw = in.ImageWidth;
    if (iw > in.ReferenceWidth) {
        iw = in.ReferenceWidth;
    }
    double ih = in.ImageHeight;
    if (ih > in.ReferenceHeight) {
        ih = in.ReferenceHeight;
    }

    // Ratios and the smaller of the two. An empty image gives no ratio rather than
    // a division by zero.
    double rx = 0.0;
    double ry = 0.0;
    if (in.Mode == ScaleMode::ToScale) {
        rx = Ratio(in.PageWidth, in.ReferenceWidth);
        ry = Ratio(in.PageHeight, in.ReferenceHeight);
    } else if (!imageEmpty) {
        rx = Ratio(in.PageWidth, in.ImageWidth);
        ry = Ratio(in.PageHeight, in.ImageHeight);
    }
    out.ScaleFactor = rx >= ry ? ry : rx;
    if (!std::isfinite(out.ScaleFactor)) {
        out.ScaleFactor = 0.0;
    }

    // Size on the page; products formed in extended precision before rounding.
    std::int32_t pw = 0;
    std::int32_t ph = 0;
    bool draws = !imageEmpty && !pageEmpty;
    if (in.Mode == ScaleMode::CustomSize) {
        double wc = ParseCustomSize(in.Largeur);
        double hc = ParseCustomSize(in.Hauteur);
        if (in.Unites == SizeUnit::Centimetres) {
            wc = static_cast<double>(wc / 2.54L);
            hc = static_cast<double>(hc / 2.54L);
        }
        // A negative or undefined size would mirror the image or mean nothing: print nothing.
        if (!std::isfinite(wc) || !std::isfinite(hc) || wc < 0.0 || hc < 0.0 || in.DpiX < 0 || in.DpiY < 0) {
            draws = false;
        } else {
            pw = RoundEven(static_cast<long double>(in.DpiX) * wc);
            ph = RoundEven(static_cast<long double>(in.DpiY) * hc);
            // Beyond the page (and beyond 32 bits, which RoundEven already limited) the size is
            // lowered to the page; it is never raised.
            if (pw > in.PageWidth) {
                pw = in.PageWidth;
            }
            if (ph > in.PageHeight) {
                ph = in.PageHeight;
            }
        }
    } else if (out.ScaleFactor > 0.0) {
        pw = RoundEven(static_cast<long double>(out.ScaleFactor) * iw * 0.9L);
        ph = RoundEven(static_cast<long double>(out.ScaleFactor) * ih * 0.9L);
    } else {
        draws = false;
    }
    if (!draws || pw < 0 || ph < 0) {
        pw = 0;
        ph = 0;
        draws = false;
    }
    out.PrintWidth = pw;
    out.PrintHeight = ph;
    out.DrawsImage = draws;

    // Position; the bottom positions keep one footer line free under the image.
    const std::int64_t pageW = in.PageWidth;
    const std::int64_t pageH = in.PageHeight;
    const std::int64_t lineH = in.LineHeight;
    const std::int64_t left = 0;
    const std::int64_t centreX = (pageW - pw) / 2;
    const std::int64_t right = pageW - pw;
    const std::int64_t top = 0;
    const std::int64_t middleY = (pageH - ph) / 2;
    const std::int64_t bottom = pageH - (lineH + ph);
    // The nine positions run down each column, left to right: column n / 3, row n % 3. Any
    // other number prints at the top left.
    const std::int64_t columns[] = {left, centreX, right};
    const std::int64_t rows[] = {top, middleY, bottom};
    const auto position = static_cast<std::int32_t>(in.Position_Impression);
    const bool known = position >= 0 && position <= 8;
    const std::int64_t x = known ? columns[position / 3] : left;
    const std::int64_t y = known ? rows[position % 3] : top;
    out.X = Limit32(x);
    out.Y = Limit32(y);

    // The rectangle and, in the custom mode, the frame 2 pixels inside it.
    out.PrintRect = {out.X, out.Y, Limit32(std::int64_t{out.X} + pw), Limit32(std::int64_t{out.Y} + ph)};
    out.HasFrame = in.Mode == ScaleMode::CustomSize && draws;
    out.FrameTopLeft = {Limit32(std::int64_t{out.X} + 2), Limit32(std::int64_t{out.Y} + 2)};
    out.FrameBottomRight = {Limit32(std::int64_t{out.X} + pw - 2), Limit32(std::int64_t{out.Y} + ph - 2)};

    // The legend follows the image; otherwise the footer sits on the page's last line.
    if (in.Legende) {
        out.FooterOrigin = {out.X, Limit32(std::int64_t{out.Y} + ph + lineH / 5)};
    } else {
        out.FooterOrigin = {in.FooterIndent, Limit32(pageH - lineH)};
    }
    return out;
}

} // namespace estampor
