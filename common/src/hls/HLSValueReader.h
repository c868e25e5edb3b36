// Lenient readers for the numbers of an HLS playlist.
//
// A value is read from the start of a text: leading blanks skipped, then the number up to the
// first character that is not part of it. A value that has no number at all, does not fit, or
// is out of the range the caller gives reads as unset (std::nullopt), so hostile input can
// never overflow a counter or a total. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace HLSValueReader {

// Decimal integer with an optional sign, accepted when it lies in [minimum, maximum].
std::optional<int64_t> readInteger(std::string_view text, int64_t minimum, int64_t maximum);

// Decimal number ("9", "9.9", ".5"; no sign, no exponent), accepted when it is finite and in
// [0, maximum].
std::optional<double> readDecimal(std::string_view text, double maximum);

}  // namespace HLSValueReader
