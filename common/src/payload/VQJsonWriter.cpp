#include "VQJsonWriter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "VQLogOutput.h"

namespace VQJson {

namespace {

// The longest fixed-notation text a finite double can need: every integer digit of the largest
// double, the point, the most decimals we write, and a sign. Sized from the type so that no
// magnitude (1e300 included) can overrun it.
constexpr std::size_t kRealTextCapacity =
    std::numeric_limits<double>::max_exponent10 + 1 + 1 + kMaxRealPrecision + 1 + 8;
constexpr std::size_t kIntegerTextCapacity = std::numeric_limits<std::uint64_t>::digits10 + 3;

// 10^0 .. 10^15, exact both as doubles and as integers.
constexpr double kPowersOfTen[kMaxRealPrecision + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr uint64_t kIntegerPowersOfTen[kMaxRealPrecision + 1] = {
    1ull,         10ull,         100ull,         1000ull,         10000ull,         100000ull,
    1000000ull,   10000000ull,   100000000ull,   1000000000ull,   10000000000ull,   100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull};

constexpr const char kZeroText[] = "0.0";
constexpr const char kNullText[] = "null";
constexpr const char kNaNText[] = "NaN";
constexpr const char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPrintable = 0x20;
// The longest escape: reverse solidus, "u" and four hexadecimal digits.
constexpr std::size_t kLongestEscape = 6;
// Every event and statistics payload fits, so the text is assigned to the caller's string once,
// at its exact size; a larger text moves to the heap and grows by doubling.
constexpr std::size_t kStackTextCapacity = 8192;

std::atomic<const char*> injectedFailure{nullptr};

// For each byte: 0 when it is written unchanged, else the letter of its two-character escape,
// or 'u' for the six-character form.
struct EscapeTable {
    char letter[256] = {};
    constexpr EscapeTable() {
        for (unsigned c = 0; c < kFirstPrintable; ++c) letter[c] = 'u';
        letter[static_cast<unsigned char>('"')] = '"';
        letter[static_cast<unsigned char>('\\')] = '\\';
        letter[static_cast<unsigned char>('\b')] = 'b';
        letter[static_cast<unsigned char>('\f')] = 'f';
        letter[static_cast<unsigned char>('\n')] = 'n';
        letter[static_cast<unsigned char>('\r')] = 'r';
        letter[static_cast<unsigned char>('\t')] = 't';
    }
};
constexpr EscapeTable kEscapes;

// The text being written: on the writer's stack while it fits, on the heap beyond. Writers ask
// for room, write into it and then say how far they got.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // At least `count` writable bytes at the returned position; may throw std::bad_alloc.
    char* room(std::size_t count) {
        if (static_cast<std::size_t>(end_ - cursor_) < count) grow(count);
        return cursor_;
    }
    void advanceTo(char* cursor) { cursor_ = cursor; }

    void put(char c) {
        *room(1) = c;
        ++cursor_;
    }
    void put(const char* text, std::size_t length) {
        std::memcpy(room(length), text, length);
        cursor_ += length;
    }
    void put(const std::string& text) { put(text.data(), text.size()); }
    // For the writer's own short texts (colon, null): a byte loop instead of a call to memcpy.
    void putShort(const char* text, std::size_t length) {
        if (length == 1) return put(*text);  // the compact colon
        char* out = room(length);
        for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
        cursor_ = out + length;
    }

    // Hands the text over: assigned once at its exact size, or the heap text itself.
    void moveInto(std::string& out) {
        const std::size_t used = static_cast<std::size_t>(cursor_ - begin_);
        if (begin_ == stack_) {
            out.assign(begin_, used);
        } else {
            heap_.resize(used);
            out.swap(heap_);
        }
    }

private:
    void grow(std::size_t count) {
        const std::size_t used = static_cast<std::size_t>(cursor_ - begin_);
        const std::size_t capacity = std::max(2 * static_cast<std::size_t>(end_ - begin_), used + count);
        if (begin_ == stack_) {
            heap_.resize(capacity);
            std::memcpy(&heap_[0], stack_, used);
        } else {
            heap_.resize(capacity);
        }
        begin_ = &heap_[0];
        cursor_ = begin_ + used;
        end_ = begin_ + heap_.size();
    }

    char stack_[kStackTextCapacity];
    std::string heap_;
    char* begin_ = stack_;
    char* cursor_ = stack_;
    char* end_ = stack_ + kStackTextCapacity;
};

// Whether any of the 8 bytes in `word` needs an escape: one below 0x20, a quotation mark or a
// reverse solidus. Exact for "any" (the classic has-less-than and has-zero-byte tests); which
// byte it is, the byte loop finds.
inline bool anyEscapeIn(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const uint64_t quote = word ^ (kOnes * static_cast<unsigned char>('"'));
    const uint64_t reverseSolidus = word ^ (kOnes * static_cast<unsigned char>('\\'));
    const uint64_t control = (word - kOnes * kFirstPrintable) & ~word;
    const uint64_t quoteFound = (quote - kOnes) & ~quote;
    const uint64_t reverseSolidusFound = (reverseSolidus - kOnes) & ~reverseSolidus;
    return ((control | quoteFound | reverseSolidusFound) & kHighBits) != 0;
}

// Writes the byte at `p` (escaped when it must be) at `out` and returns the new end; asks the
// buffer for room again before an escape, which may move the text.
inline char* putTextByte(TextBuffer& buffer, char* out, const char* p, const char* end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const char letter = kEscapes.letter[c];
    if (letter == 0) {
        *out++ = *p;
        return out;
    }
    buffer.advanceTo(out);
    out = buffer.room(kLongestEscape + static_cast<std::size_t>(end - p));
    *out++ = '\\';
    *out++ = letter;
    if (letter == 'u') {
        *out++ = '0';
        *out++ = '0';
        *out++ = kHexDigits[c >> 4];
        *out++ = kHexDigits[c & 0xF];
    }
    return out;
}

void putQuoted(TextBuffer& buffer, const char* begin, const char* end) {
    // Room for the text and its quotes unless a byte needs an escape; each escape asks again.
    char* out = buffer.room(static_cast<std::size_t>(end - begin) + 2);
    *out++ = '"';
    const char* p = begin;
    // Eight bytes at a time while none of them needs an escape (most texts have none at all);
    // keys and texts shorter than eight bytes go through the byte loop below only.
    constexpr std::size_t kWord = sizeof(uint64_t);
    bool escaped = false;  // whether the text written so far is longer than the text read
    while (static_cast<std::size_t>(end - p) >= kWord) {
        uint64_t word;
        std::memcpy(&word, p, kWord);
        if (!anyEscapeIn(word)) {
            std::memcpy(out, p, kWord);
            out += kWord;
            p += kWord;
            continue;
        }
        escaped = true;
        for (const char* stop = p + kWord; p != stop; ++p) out = putTextByte(buffer, out, p, end);
    }
    // The last few bytes of a longer text: its last eight bytes again, when none of them needs
    // an escape and everything before was copied as it is (so they land where they belong).
    const std::size_t rest = static_cast<std::size_t>(end - p);
    uint64_t last;
    if (rest != 0 && !escaped && static_cast<std::size_t>(end - begin) >= kWord &&
        (std::memcpy(&last, end - kWord, kWord), !anyEscapeIn(last))) {
        std::memcpy(out + rest - kWord, end - kWord, kWord);
        out += rest;
        p = end;
    }
    for (; p != end; ++p) out = putTextByte(buffer, out, p, end);
    *out++ = '"';
    buffer.advanceTo(out);
}

template <typename Integer>
void putInteger(TextBuffer& buffer, Integer value) {
    char* out = buffer.room(kIntegerTextCapacity);
    buffer.advanceTo(std::to_chars(out, out + kIntegerTextCapacity, value).ptr);
}

// Appends the number rule's text of `value` at `out` (room for kRealTextCapacity bytes) and
// returns the end.
char* writeReal(char* out, double value, bool useSpecialFloats, unsigned precision);

// One write of one tree. Mirrors the layout rules in the header; the `indented_` flag says that
// the current line is already positioned, so the next container opener must not break the line.
class TreeWriter {
public:
    explicit TreeWriter(const WriterSettings& settings)
        : indentation_(settings.indentation),
          colon_(settings.enableYAMLCompatibility ? ": " : (settings.indentation.empty() ? ":" : " : ")),
          colonLength_(std::strlen(colon_)),
          nullText_(settings.dropNullPlaceholders ? "" : kNullText),
          nullLength_(std::strlen(nullText_)),
          useSpecialFloats_(settings.useSpecialFloats),
          precision_(settings.precision > kMaxRealPrecision ? kMaxRealPrecision : settings.precision) {}

    void writeRoot(const Json::Value& root, std::string& out) {
        indentString_.clear();
        indented_ = true;
        writeValue(root);
        buffer_.moveInto(out);
    }

private:
    void writeValue(const Json::Value& value) {
        if (const char* what = injectedFailure.load(std::memory_order_relaxed)) throw std::runtime_error(what);
        switch (value.type()) {
            case Json::nullValue: buffer_.putShort(nullText_, nullLength_); break;
            case Json::intValue: putInteger(buffer_, value.asLargestInt()); break;
            case Json::uintValue: putInteger(buffer_, value.asLargestUInt()); break;
            case Json::realValue: {
                char* out = buffer_.room(kRealTextCapacity);
                buffer_.advanceTo(writeReal(out, value.asDouble(), useSpecialFloats_, precision_));
                break;
            }
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                // A string value without storage is an empty text; writing nothing would leave
                // a member without a value and break the document.
                if (value.getString(&begin, &end)) putQuoted(buffer_, begin, end);
                else buffer_.put("\"\"", 2);
                break;
            }
            case Json::booleanValue:
                if (value.asBool()) buffer_.put("true", 4);
                else buffer_.put("false", 5);
                break;
            case Json::arrayValue: writeArray(value); break;
            case Json::objectValue: writeObject(value); break;
        }
    }

    void writeObject(const Json::Value& value) {
        const Json::ArrayIndex members = value.size();
        if (members == 0) {
            buffer_.put("{}", 2);
            return;
        }
        writeWithIndent('{');
        indent();
        // Counted rather than compared with end(): jsoncpp compares iterators out of line.
        auto it = value.begin();
        for (Json::ArrayIndex n = 0; n < members; ++n, ++it) {
            if (n > 0) buffer_.put(',');
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            if (!indented_) writeIndent();
            putQuoted(buffer_, name, nameEnd);
            indented_ = false;
            buffer_.putShort(colon_, colonLength_);
            writeValue(*it);
        }
        unindent();
        writeWithIndent('}');
    }

    void writeArray(const Json::Value& value) {
        auto it = value.begin();
        const auto end = value.end();
        if (it == end) {
            buffer_.put("[]", 2);
            return;
        }
        writeWithIndent('[');
        indent();
        // jsoncpp stores only the indexes that were assigned; the gaps below the last one are
        // elements too and are written as null.
        Json::ArrayIndex next = 0;
        for (; it != end; ++it, ++next) {
            for (const Json::ArrayIndex index = it.index(); next < index; ++next) {
                writeElement(Json::Value::nullSingleton(), next);
            }
            writeElement(*it, next);
        }
        unindent();
        writeWithIndent(']');
    }

    void writeElement(const Json::Value& element, Json::ArrayIndex index) {
        if (index > 0) buffer_.put(',');
        if (!indented_) writeIndent();
        indented_ = true;
        writeValue(element);
        indented_ = false;
    }

    void writeIndent() {
        if (indentation_.empty()) return;
        buffer_.put('\n');
        buffer_.put(indentString_);
    }

    void writeWithIndent(char opener) {
        if (!indented_) writeIndent();
        buffer_.put(opener);
        indented_ = false;
    }

    void indent() { indentString_ += indentation_; }
    void unindent() { indentString_.resize(indentString_.size() - indentation_.size()); }

    TextBuffer buffer_;
    const std::string& indentation_;
    const char* const colon_;
    const std::size_t colonLength_;
    const char* const nullText_;
    const std::size_t nullLength_;
    const bool useSpecialFloats_;
    const unsigned precision_;
    std::string indentString_;
    bool indented_ = true;
};

// The fixed-notation text of a positive `value` with `precision` decimals, without the general
// conversion, when one scaling gives it exactly. Below 2^52 every n + 1/2 is a double, and
// rounding is monotonic, so the rounded product value * 10^precision (10^precision is exact)
// lies on the same side of n + 1/2 as the exact product, or on it: unless its fraction is
// exactly one half, rounding it to an integer gives the digits that the exact conversion gives.
// Returns nullptr, having written nothing, for larger values and for those halves, which need
// the exact conversion and its rule for ties.
char* writeScaledReal(char* out, double value, unsigned precision) {
    constexpr double kLargestExactHalf = 0x1p52;
    const double scaled = value * kPowersOfTen[precision];
    if (!(scaled < kLargestExactHalf)) return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    if (fraction == 0.5) return nullptr;
    const uint64_t digits = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    const uint64_t unit = kIntegerPowersOfTen[precision];
    out = std::to_chars(out, out + kIntegerTextCapacity, digits / unit).ptr;
    if (precision == 0) return out;
    *out++ = '.';
    uint64_t decimals = digits % unit;
    for (char* digit = out + precision; digit != out;) {
        *--digit = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return out + precision;
}

char* writeReal(char* out, double value, bool useSpecialFloats, unsigned precision) {
    // NaN fails both comparisons and falls through to its own case.
    if (value >= DBL_MAX || value <= DBL_MIN) return std::copy_n(kZeroText, sizeof kZeroText - 1, out);
    if (std::isnan(value)) {
        return useSpecialFloats ? std::copy_n(kNaNText, sizeof kNaNText - 1, out)
                                : std::copy_n(kNullText, sizeof kNullText - 1, out);
    }
    if (precision > kMaxRealPrecision) precision = kMaxRealPrecision;
    if (char* end = writeScaledReal(out, value, precision)) {
        return precision == 0 ? std::copy_n(".0", 2, end) : end;
    }
    // to_chars always writes "." and never consults the locale, so a comma-decimal locale cannot
    // leak into the payload.
    const auto result = std::to_chars(out, out + kRealTextCapacity, value, std::chars_format::fixed,
                                      static_cast<int>(precision));
    if (result.ec != std::errc()) {
        // Cannot happen with the capacity above; still never write a partial number.
        return std::copy_n(kZeroText, sizeof kZeroText - 1, out);
    }
    char* end = result.ptr;
    if (precision == 0) end = std::copy_n(".0", 2, end);  // keep the value recognisably real
    return end;
}

}  // namespace

WriterSettings WriterSettings::compact() {
    WriterSettings settings;
    settings.indentation.clear();
    return settings;
}

WriterSettings WriterSettings::indentedBy(const std::string& step) {
    WriterSettings settings;
    settings.indentation = step;
    return settings;
}

void appendReal(std::string& out, double value, bool useSpecialFloats, unsigned precision) {
    char text[kRealTextCapacity];
    out.append(text, writeReal(text, value, useSpecialFloats, precision));
}

std::string realToString(double value, bool useSpecialFloats, unsigned precision) {
    std::string text;
    appendReal(text, value, useSpecialFloats, precision);
    return text;
}

void writeStringOrThrow(const WriterSettings& settings, const Json::Value& root, std::string& out) {
    out.clear();
    if (root.isNull()) return;
    TreeWriter(settings).writeRoot(root, out);
}

bool writeString(const WriterSettings& settings, const Json::Value& root, std::string& out) noexcept {
    try {
        writeStringOrThrow(settings, root, out);
        return true;
    } catch (const std::exception& e) {
        vqlog::writeLine(std::string("VQ JsonCPP Exception in writeValue: ") + e.what() + "\n");
    } catch (...) {
        vqlog::writeLine("VQ JsonCPP Unknown Exception in writeValue\n");
    }
    out.clear();
    return false;
}

namespace testing {
void injectWriteFailure(const char* what) { injectedFailure.store(what, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace VQJson
