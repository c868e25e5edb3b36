// VQJsonWriter: turns a jsoncpp value tree into the JSON text this library puts on the wire.
//
// jsoncpp's own stream writers do not follow our text rules, so every JSON text the library
// writes goes through this writer instead:
//   - real numbers by the number rule of `VQJson::realToString` (fixed notation, three decimals by
//     default, "0.0" for zero, negative, non-finite and subnormal values, "null" for NaN), with no
//     dependence on the process locale and no fixed-size buffer that a large value could overrun;
//   - object members in ascending byte order of their keys (the order jsoncpp keeps them in);
//   - quotation mark, reverse solidus and \b \f \n \r \t as two-character escapes, other bytes
//     below 0x20 as \u00XX (upper-case hex), every other byte (UTF-8, solidus) unchanged;
//   - with an empty indentation, compact text; otherwise the multi-line layout in which every
//     member and array element starts on its own line and nested containers open on their own line.
// Comments attached to values are not written: the library never attaches any.
// The text is collected on the writer's stack (on the heap once it outgrows 8 KB) and assigned to
// the caller's string once, at its exact size.
//
// Threads: any. The writer keeps no shared state; each call works on its own output text.
// (The compact payload writes are additionally serialised by `jsonMutex`, see
// JSONifyPWMetricsRecord.h.)
//
// Failure: `writeString` never throws. When anything fails while the text is written (memory
// exhaustion in practice), it writes one "VQ JsonCPP Exception in writeValue: " line to standard
// error, leaves the output EMPTY and returns false: a half-written text is never handed out as if
// it were complete.
#pragma once

#include <json/json.h>

#include <string>

namespace VQJson {

// Digits after the decimal point of real numbers unless a writer asks otherwise.
constexpr unsigned kDefaultRealPrecision = 3;
// More digits than this would only print binary noise; larger settings are capped here.
constexpr unsigned kMaxRealPrecision = 15;

// The writer settings. The defaults are the library's; callers change only `indentation`.
struct WriterSettings {
    std::string indentation = "\t";       // text per nesting level; empty means compact text
    bool enableYAMLCompatibility = false;  // colon written ": " instead of " : "
    bool dropNullPlaceholders = false;     // null written as nothing instead of "null"
    bool useSpecialFloats = false;         // NaN written "NaN" instead of "null"
    unsigned precision = kDefaultRealPrecision;

    static WriterSettings compact();
    static WriterSettings indentedBy(const std::string& step);
};

// The number rule. Returns "0.0" for values >= the largest finite double or <= the smallest
// positive normal double (zero, negatives, infinities, subnormals), "null" (or "NaN" with
// special floats) for NaN, else the fixed-notation text with min(precision, 15) decimals, with
// ".0" appended when no point would appear. Always uses "." as the decimal point.
std::string realToString(double value, bool useSpecialFloats = false,
                         unsigned precision = kMaxRealPrecision);

// Appends the text of realToString to `out` without a temporary string.
void appendReal(std::string& out, double value, bool useSpecialFloats, unsigned precision);

// Writes `root` with `settings` into `out` (replacing its content). A null root gives the empty
// text and true. Returns false, with `out` empty and one line on standard error, when writing
// failed.
bool writeString(const WriterSettings& settings, const Json::Value& root, std::string& out) noexcept;

// Like writeString, but lets the failure's exception propagate (the output is then unspecified).
// For callers that contain and report failures themselves.
void writeStringOrThrow(const WriterSettings& settings, const Json::Value& root, std::string& out);

namespace testing {
// Makes every following value write throw std::runtime_error(what) until called with nullptr.
// Only tests call this, to prove that a failing write is contained.
void injectWriteFailure(const char* what);
}  // namespace testing

}  // namespace VQJson
