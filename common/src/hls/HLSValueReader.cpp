/*
 * Turns the leading number of a playlist text into a value or std::nullopt. Both readers skip
 * blanks, measure the run of characters that belongs to the number, convert just that run with
 * std::from_chars and then check the caller's range, so trailing text such as a unit or a comma
 * does no harm.
 */
#include "HLSValueReader.h"

#include <charconv>
#include <cmath>

namespace HLSValueReader {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

std::optional<int64_t> readInteger(std::string_view text, int64_t minimum, int64_t maximum) {
  text = skipBlanks(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no "+" and, for an unsigned target,
  // no "-".
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, magnitude);
  (void)end;
  if (error != std::errc()) return std::nullopt;  // too large for any 64-bit value
  int64_t value = 0;
  if (negative) {
    // The negative side reaches one further than the positive: "-9223372036854775808" has
    // magnitude INT64_MAX + 1, which cannot be negated as int64_t, so it maps straight to
    // INT64_MIN.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    value = (magnitude == static_cast<uint64_t>(INT64_MAX) + 1) ? INT64_MIN
                                                                  : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

std::optional<double> readDecimal(std::string_view text, double maximum) {
  text = skipBlanks(text);
  size_t length = 0;
  size_t digits = 0;
  while (length < text.size() && isDigit(text[length])) ++length, ++digits;
  if (length < text.size() && text[length] == '.') {
    ++length;
    while (length < text.size() && isDigit(text[length])) ++length, ++digits;
  }
  // A lone "." stops here; past this check length is at least 1, which the text[length - 1] below
  // needs.
  if (digits == 0) return std::nullopt;
  if (text[length - 1] == '.') --length;  // "9." reads as 9
  double value = 0.0;
  auto [end, error] = std::from_chars(text.data(), text.data() + length, value,
                                      std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + length) return std::nullopt;
  if (!std::isfinite(value) || value < 0.0 || value > maximum) return std::nullopt;
  return value;
}

}  // namespace HLSValueReader
