/*
 * Decides whether a text is one JSON value by moving a single byte position through it, decoding
 * and keeping nothing but the kinds of the containers still open. checkAdMetadataText makes a
 * scanner for one run; scanDocument allows whitespace around the root, and scanValues loops over
 * brackets, separators and member names, handing strings, numbers and literals to their own
 * scanners. They all share the position and the verdict. A fault is recorded in the verdict rather
 * than thrown, so a caller must test failed() before it relies on what a nested scan consumed.
 */
#include "ads/AdMetadataText.h"

#include <utility>
#include <vector>

namespace VQPathweaveFacade {
namespace {

// UTF-16 surrogate halves, as a \u escape names them.
constexpr unsigned kFirstHighSurrogate = 0xD800;
constexpr unsigned kFirstLowSurrogate = 0xDC00;
constexpr unsigned kLastLowSurrogate = 0xDFFF;

// One pass over the text. Positions only move forward; `fail` keeps the first fault.
class JsonTextScanner {
 public:
  JsonTextScanner(std::string_view text, std::size_t maxNesting)
      : text_(text), maxNesting_(maxNesting) {}

  JsonTextVerdict run() {
    scanDocument();
    // The verdict is moved out, so a scanner serves a single run.
    return std::move(verdict_);
  }

 private:
  enum class Container : char { Array, Object };

  bool atEnd() const { return pos_ >= text_.size(); }
  // Needs !atEnd(). The unsigned type makes bytes from 0x80 up compare as 128 to 255, which the
  // control character and UTF-8 range tests depend on.
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  bool failed() const { return verdict_.check != JsonTextCheck::Valid; }

  void fail(JsonTextCheck check, const char* reason) {
    if (failed()) return;
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    verdict_.check = check;
    verdict_.description = std::string(reason) + " at line " + std::to_string(line) +
                           ", column " + std::to_string(column);
  }

  void failUnexpected() {
    if (atEnd()) {
      fail(JsonTextCheck::NotJson, "unexpected end of text");
    } else if (peek() == '/') {
      fail(JsonTextCheck::NotJson, "comment (not allowed in JSON)");
    } else {
      fail(JsonTextCheck::NotJson, "unexpected character");
    }
  }

  void skipWhitespace() {
    while (!atEnd()) {
      const unsigned char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool accept(char c) {
    if (atEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  void scanDocument() {
    skipWhitespace();
    scanValues();
    if (failed()) return;
    skipWhitespace();
    if (!atEnd()) fail(JsonTextCheck::NotJson, "text after the JSON value");
  }

  // Values nest through an explicit stack, so a deep text cannot exhaust the thread's stack.
  void scanValues() {
    std::vector<Container> open;
    // True where a value must come: at the root, after an opening bracket, after a comma and after
    // a member's colon. Once a value is complete, only a comma or the matching bracket may follow.
    // So in "[1,]" the "]" arrives while a value is expected and ends up as an unexpected
    // character in scanScalar.
    bool expectValue = true;
    while (!failed()) {
      skipWhitespace();
      if (expectValue) {
        if (atEnd()) return failUnexpected();
        const unsigned char c = peek();
        if (c == '[' || c == '{') {
          // Tested before the push, so empty containers count too: with a limit of 2, "[[" passes
          // and a third "[" fails, and with a limit of 0 even "[]" fails.
          if (open.size() >= maxNesting_) {
            return fail(JsonTextCheck::NestedTooDeep, "one level too many");
          }
          ++pos_;
          open.push_back(c == '[' ? Container::Array : Container::Object);
          skipWhitespace();
          // A closing bracket right after the opening one is accepted only here, which is what
          // permits "[]" and "{}" but no trailing comma. Otherwise expectValue stays true, for an
          // array's first element or for the value after an object's first name.
          if (accept(c == '[' ? ']' : '}')) {
            open.pop_back();
            expectValue = false;
          } else if (c == '{') {
            scanMemberName();
          }
          continue;
        }
        scanScalar();
        expectValue = false;
        continue;
      }
      // The root value is complete; whatever follows it is for scanDocument to judge.
      if (open.empty()) return;
      if (open.back() == Container::Array) {
        if (accept(',')) {
          expectValue = true;
        } else if (accept(']')) {
          open.pop_back();
        } else {
          return failUnexpected();
        }
      } else {
        if (accept(',')) {
          skipWhitespace();
          // A name is required after the comma, so {"a":1,} fails at the brace.
          scanMemberName();
          expectValue = true;
        } else if (accept('}')) {
          open.pop_back();
        } else {
          return failUnexpected();
        }
      }
    }
  }

  // A member name and its colon; the member's value follows.
  void scanMemberName() {
    if (atEnd() || peek() != '"') return failUnexpected();
    scanString();
    if (failed()) return;
    skipWhitespace();
    if (!accept(':')) failUnexpected();
  }

  // The caller has made sure that a byte is left; that byte alone selects the scanner.
  void scanScalar() {
    const unsigned char c = peek();
    if (c == '"') return scanString();
    if (c == '-' || isDigit(c)) return scanNumber();
    if (c == 't') return scanLiteral("true");
    if (c == 'f') return scanLiteral("false");
    if (c == 'n') return scanLiteral("null");
    failUnexpected();
  }

  void scanLiteral(std::string_view literal) {
    // substr shortens at the end of the text, so a cut-off "tru" simply compares unequal. The
    // position stays on the first letter, and the fault is reported there. In "truex" the literal
    // passes and the caller stumbles over the "x".
    if (std::string_view(text_).substr(pos_, literal.size()) != literal) return failUnexpected();
    pos_ += literal.size();
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  void scanNumber() {
    accept('-');
    if (accept('0')) {
      // a leading zero stands alone
    } else if (!atEnd() && isDigit(peek())) {
      while (!atEnd() && isDigit(peek())) ++pos_;
    } else {
      return fail(JsonTextCheck::NotJson, "malformed number");
    }
    if (accept('.')) {
      if (atEnd() || !isDigit(peek())) return fail(JsonTextCheck::NotJson, "malformed number");
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    if (accept('e') || accept('E')) {
      // At most one sign is taken: in "1e+-5" the "-" is then found where a digit must be.
      if (!accept('+')) accept('-');
      if (atEnd() || !isDigit(peek())) return fail(JsonTextCheck::NotJson, "malformed number");
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    // "01", "1.2.3" or "1-2": the number ended, yet more of a number follows.
    if (!atEnd() && (isDigit(peek()) || peek() == '.' || peek() == '+' || peek() == '-')) {
      return fail(JsonTextCheck::NotJson, "malformed number");
    }
  }

  // Starts on the opening quote, for names and values alike. The loop has to test failed(),
  // because an invalid lead byte is not stepped over and would be scanned again without end.
  void scanString() {
    ++pos_;  // the opening quote
    while (!failed()) {
      if (atEnd()) return fail(JsonTextCheck::NotJson, "unterminated string");
      const unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c < 0x20) return fail(JsonTextCheck::NotJson, "control character in a string");
      if (c == '\\') {
        scanEscape();
      } else if (c < 0x80) {
        ++pos_;
      } else {
        scanUtf8Sequence();
      }
    }
  }

  void scanEscape() {
    ++pos_;  // the backslash
    if (atEnd()) return fail(JsonTextCheck::NotJson, "unterminated string");
    const unsigned char c = peek();
    if (c == 'u') return scanUnicodeEscape();
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++pos_;
        return;
      default:
        fail(JsonTextCheck::NotJson, "invalid escape in a string");
    }
  }

  // \uXXXX, at the "u". A surrogate half names no character: a high one must be followed by a
  // \u escape of a low one, and a low one never stands first.
  void scanUnicodeEscape() {
    ++pos_;  // the "u"
    unsigned unit = 0;
    if (!scanHexQuad(unit)) return;
    if (unit >= kFirstLowSurrogate && unit <= kLastLowSurrogate) {
      return fail(JsonTextCheck::NotJson, "unpaired surrogate escape in a string");
    }
    // Low halves are already refused, so only D800 to DBFF go on to need a partner.
    if (unit < kFirstHighSurrogate || unit >= kFirstLowSurrogate) return;
    if (!accept('\\') || !accept('u')) {
      return fail(JsonTextCheck::NotJson, "unpaired surrogate escape in a string");
    }
    unsigned low = 0;
    if (!scanHexQuad(low)) return;
    if (low < kFirstLowSurrogate || low > kLastLowSurrogate) {
      fail(JsonTextCheck::NotJson, "unpaired surrogate escape in a string");
    }
  }

  // The four hex digits of a \u escape, as a number.
  bool scanHexQuad(unsigned& value) {
    for (int i = 0; i < 4; ++i) {
      if (atEnd() || !isHexDigit(peek())) {
        fail(JsonTextCheck::NotJson, "invalid escape in a string");
        return false;
      }
      const unsigned char c = peek();
      // Setting bit 0x20 turns "A" to "F" into lower case, so one subtraction serves both cases.
      const unsigned digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + digit;
      ++pos_;
    }
    return true;
  }

  // Well-formed UTF-8 sequences of two to four bytes (the Unicode standard's table 3-7).
  void scanUtf8Sequence() {
    const unsigned char lead = peek();
    int continuation = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    // Leads 80 to BF are continuation bytes, and C0 and C1 could only spell characters that fit in
    // one byte; they fall through to the failure below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead == 0xE0) {
      continuation = 2;
      // A smaller second byte would be an overlong form: E0 9F BF would spell U+07FF, which fits
      // in two bytes.
      secondLow = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      continuation = 2;
    } else if (lead == 0xED) {
      continuation = 2;
      secondHigh = 0x9F;  // no encoded surrogates
    } else if (lead == 0xF0) {
      continuation = 3;
      // Likewise, F0 8F BF BF would spell U+FFFF, which fits in three bytes.
      secondLow = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      continuation = 3;
    } else if (lead == 0xF4) {
      continuation = 3;
      secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
      return fail(JsonTextCheck::NotJson, "invalid UTF-8 in a string");
    }
    ++pos_;
    for (int i = 0; i < continuation; ++i) {
      // Only the second byte has a range that depends on the lead; later ones may be anything from
      // 80 to BF.
      const unsigned char low = i == 0 ? secondLow : 0x80;
      const unsigned char high = i == 0 ? secondHigh : 0xBF;
      if (atEnd() || peek() < low || peek() > high) {
        return fail(JsonTextCheck::NotJson, "invalid UTF-8 in a string");
      }
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t maxNesting_;
  // The next unread byte. It moves only over bytes already examined, so it never exceeds
  // text_.size().
  std::size_t pos_ = 0;
  JsonTextVerdict verdict_;
};

}  // namespace

JsonTextVerdict checkAdMetadataText(std::string_view text, std::size_t maxNesting) {
  return JsonTextScanner(text, maxNesting).run();
}

}  // namespace VQPathweaveFacade
