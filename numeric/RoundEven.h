#pragma once
// Turning a real into a length: the one rounding rule of the program, shared by the preview
// and the print layout. Plain C++, no Qt.

#include <cstdint>

namespace estampor {

// The nearest integer, an exact half going to the even neighbour (2.5 gives 2, 3.5 gives 4),
// whatever the current rounding mode. Values beyond the 32-bit range are limited to it;
// not-a-number gives 0.
std::int32_t RoundEven(long double value);

} // namespace estampor
