/*
 * Reads JSON values straight from the text through a cursor, without building a tree. The
 * constructor and the public-style reads leave the cursor behind any whitespace, on the first byte
 * of the next token, and kind() depends on that to classify a value by one byte. text() and
 * integer() decode the value under the cursor, while skip() passes over one of any kind. The
 * grammar is not checked again, so the text must already have passed checkAdMetadataText.
 */
#include "ads/JsonTextSource.h"

#include <limits>

namespace VQPathweaveFacade {
namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that may continue a number or a literal (true, false, null) once it has begun.
bool continuesScalar(char c) {
  // "E" is the only capital a number or literal can hold. A comma, bracket or whitespace ends the
  // run.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' || c == '-' ||
         c == 'E';
}

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Lead bits first, then six bits per byte: U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
void appendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

constexpr uint32_t kFirstHighSurrogate = 0xD800;
constexpr uint32_t kFirstLowSurrogate = 0xDC00;
constexpr uint32_t kFirstSupplementary = 0x10000;
// Each surrogate half carries ten bits of the code point's distance from 0x10000.
constexpr int kSurrogateBits = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;

}  // namespace

JsonTextSource::JsonTextSource(std::string_view text) : text_(text) { skipWhitespace(); }

JsonKind JsonTextSource::kind() const {
  switch (peek()) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 't':
    case 'f': return JsonKind::Boolean;
    case 'n': return JsonKind::Null;
    // In checked text only a "-" or a digit is left.
    default: return JsonKind::Number;
  }
}

void JsonTextSource::step() {
  if (pos_ < text_.size()) ++pos_;
  skipWhitespace();
}

void JsonTextSource::skipWhitespace() {
  while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
}

// A backslash is passed together with the byte after it, so an escaped quote does not end the
// string. Whitespace behind the string is left to the caller.
void JsonTextSource::skipString() {
  ++pos_;  // the opening quote
  while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
  // The step of two can overshoot the end, hence the return to text_.size().
  pos_ = pos_ < text_.size() ? pos_ + 1 : text_.size();
}

void JsonTextSource::skipScalar() {
  while (pos_ < text_.size() && continuesScalar(text_[pos_])) ++pos_;
}

void JsonTextSource::skip() {
  const JsonKind what = kind();
  if (what == JsonKind::String) {
    skipString();
  } else if (what != JsonKind::Array && what != JsonKind::Object) {
    skipScalar();
  } else {
    // Containers by counting brackets: strings are skipped whole, so a bracket inside one
    // does not count.
    std::size_t depth = 0;
    do {
      const char c = text_[pos_];
      if (c == '"') {
        skipString();
        // In a do-while this goes to the condition, which holds while text remains: the first byte
        // was an opening bracket, so depth is at least 1 at any string.
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      ++pos_;
    } while (depth > 0 && pos_ < text_.size());
  }
  skipWhitespace();
}

// Expects the cursor just behind an element, on a comma or the closing bracket; each round takes
// one comma and one value.
void JsonTextSource::skipRestOfArray() {
  while (pos_ < text_.size() && peek() != ']') {
    step();  // ,
    skip();
  }
  step();  // ]
}

std::string JsonTextSource::text() {
  std::string out;
  ++pos_;  // the opening quote
  for (;;) {
    // The run up to the next quote or escape is copied as it stands.
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '"' && text_[end] != '\\') ++end;
    out.append(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (pos_ >= text_.size()) break;
    if (text_[pos_] == '"') {
      ++pos_;
      break;
    }
    ++pos_;  // the backslash
    const char escaped = peek();
    ++pos_;
    switch (escaped) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const auto quad = [this] {
          uint32_t unit = 0;
          for (int i = 0; i < 4 && pos_ < text_.size(); ++i) {
            unit = unit * 16 + hexValue(text_[pos_++]);
          }
          return unit;
        };
        uint32_t codePoint = quad();
        // The check let a high surrogate through only with its low half right after it.
        if (codePoint >= kFirstHighSurrogate && codePoint < kFirstLowSurrogate) {
          pos_ += 2;  // the low half's "\u"
          const uint32_t low = quad();
          codePoint = kFirstSupplementary + ((codePoint & kSurrogateMask) << kSurrogateBits) +
                      (low & kSurrogateMask);
        }
        appendUtf8(out, codePoint);
        break;
      }
      default: out += escaped; break;  // " \ /
    }
  }
  skipWhitespace();
  return out;
}

std::optional<int64_t> JsonTextSource::integer() {
  const std::size_t begin = pos_;
  // The whole token is consumed before it is judged, so the cursor is on the next token even when
  // the result is none.
  skipScalar();
  std::string_view number = text_.substr(begin, pos_ - begin);
  skipWhitespace();
  const bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  // The magnitude may reach 2^63 for a negative number.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;  // a fraction or an exponent
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests magnitude * 10 + digit > limit without overflowing. For 9223372036854775808 the last
    // step compares 922337203685477580 with 922337203685477579 and gives none; with a minus sign
    // the limit is one higher, both sides are equal and the value passes.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Without digits the loop never runs, and the token would otherwise read as 0.
  if (number.empty()) return std::nullopt;
  if (!negative) return static_cast<int64_t>(magnitude);
  // -magnitude without overflow, also for 2^63.
  return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
}

}  // namespace VQPathweaveFacade
