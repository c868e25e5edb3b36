// A forward-only reader over a JSON text that checkAdMetadataText (ads/AdMetadataText.h) has
// passed: the ad metadata model reads its values straight from the text, one at a time, and no
// tree of the whole document is ever built, so decoding takes memory for what the model keeps
// and no more.
//
// The cursor always stands on a value (or at the end of the text). Each operation consumes the
// value under the cursor, and the whitespace after it:
// - kind(): what the value is, without consuming it;
// - skip(): any value, containers included, without recursion (nesting is bounded only by the
//   check);
// - text(): a string, with its escapes decoded to UTF-8;
// - integer(): a number; its value when it is written as plain digits within the signed 64-bit
//   range, else none (a fraction or an exponent, even 1.0 or 1e3, or a value beyond the range);
// - members(f): an object; f(key) runs once per member, in document order, with the cursor on
//   the member's value, and must consume it;
// - elements(f): an array; f() runs once per element with the cursor on it and must consume it;
//   f returns false to give up on the array, whose remaining elements are then skipped. Returns
//   whether every element was taken.
// The same operations read a jsoncpp tree (ads/JsonTreeSource.h), so the model's rules are
// written once (ads/AdMetadataReading.h).
// Threads: one reader belongs to one thread; the text must outlive it.
// Failure: a text that did not pass the check is outside the contract (the reader never reads
// past its end, but what it yields is then unspecified). Only memory exhaustion throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VQPathweaveFacade {

enum class JsonKind { Null, Boolean, Number, String, Array, Object };

class JsonTextSource {
 public:
  explicit JsonTextSource(std::string_view text);

  JsonKind kind() const;
  void skip();
  std::string text();
  std::optional<int64_t> integer();

  template <typename OnMember>
  void members(OnMember&& onMember) {
    step();  // {
    if (peek() == '}') return step();
    for (;;) {
      const std::string key = text();
      step();  // :
      onMember(key);
      if (peek() == '}') return step();
      step();  // ,
    }
  }

  template <typename OnElement>
  bool elements(OnElement&& onElement) {
    step();  // [
    if (peek() == ']') {
      step();
      return true;
    }
    for (;;) {
      if (!onElement()) {
        skipRestOfArray();
        return false;
      }
      if (peek() == ']') {
        step();
        return true;
      }
      step();  // ,
    }
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // Past one character and the whitespace after it.
  void step();
  void skipWhitespace();
  void skipString();
  void skipScalar();
  // After an element: the rest of the array up to and with its "]".
  void skipRestOfArray();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace VQPathweaveFacade
