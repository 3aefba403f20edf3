#pragma once
// The stem of the proposed JPEG file name and of the window caption: the local date in the
// user's short format, a blank and the time in the long format (left out at exactly midnight),
// "_" and the file counter, with every character that cannot stand in a file name made '-'.

#include "platform/LocalSession.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace estampor {

// Bytes in the formats' locale encoding.
std::string NameStem(const std::tm& local, std::int32_t counter, const RegionalFormats& formats);

// Replaces ':', blanks (ASCII and the no-break spaces of UTF-8 locales), '/', and control
// characters by '-'; other bytes, UTF-8 letters included, are kept.
std::string ToFileNameSafe(const std::string& text);

// The counter after one write attempt. At INT32_MAX it starts again from 1, the counter's
// first value, rather than overflowing into negative numbers.
std::int32_t NextFileCounter(std::int32_t counter);

} // namespace estampor
