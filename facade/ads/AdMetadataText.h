// Prepares the text of an ad-metadata body for jsoncpp: checks that it is one JSON text by the
// standard grammar (RFC 8259), and rewrites the numbers the model never reads.
//
// Why: jsoncpp's strict mode alone lets through comments between members, bytes after a NUL
// that follows the root value, a lone "-" (read as 0), leading zeros, "+1", raw control
// characters in strings and invalid UTF-8; none of those is JSON. And it refuses a whole
// document over one number beyond a double's range (1e400), quoting the number in its error,
// where such a number should only leave its member absent.
//
// Accepted: any value at the root (the caller decides about its type), whitespace of space,
// tab, line feed and carriage return around tokens, strings with the standard escapes and
// well-formed UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF), and
// at most `maxNesting` arrays and objects inside one another. A leading byte order mark is
// the caller's to strip.
// Rewrite: the model reads only numbers written as plain integers, so every number written
// with a fraction or an exponent, or longer than 20 characters (the longest 64-bit integer),
// is overwritten in place by "0.0" and blanks: the same length, so positions stay, and still
// a number that no integer member takes. The text is left part-rewritten when it fails.
// Threads: works on the caller's text alone; any thread may call it.
// Cost: one pass over the text without recursion; the only memory it takes grows with the
// nesting, bounded by maxNesting.
// Failure: never throws (apart from memory exhaustion for the nesting stack); the result says
// which rule failed and where (line, and column counted in bytes), as a one-line description
// that quotes nothing of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace VQPathweaveFacade {

enum class JsonTextCheck { Valid, NotJson, NestedTooDeep };

struct JsonTextVerdict {
  JsonTextCheck check = JsonTextCheck::Valid;
  std::string description;  // empty when valid, e.g. "unexpected character at line 1, column 7"
};

JsonTextVerdict prepareAdMetadataText(std::string& text, std::size_t maxNesting);

}  // namespace VQPathweaveFacade
