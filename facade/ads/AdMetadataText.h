// Checks that the text of an ad-metadata body is one JSON text by the standard grammar
// (RFC 8259), before the streaming reader (ads/JsonTextSource.h) takes it: the reader relies on
// the check and does not check again.
//
// Why a grammar of our own: lenient readers let through comments between members, bytes after
// a NUL that follows the root value, a lone "-", leading zeros, "+1", raw control characters in
// strings and invalid UTF-8; none of those is JSON.
//
// Accepted: any value at the root (the caller decides about its type), whitespace of space,
// tab, line feed and carriage return around tokens, strings with the standard escapes and
// well-formed UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF), \u
// escapes that name characters (a high surrogate escape followed by a low one; neither alone),
// and at most `maxNesting` arrays and objects inside one another. A leading byte order mark is
// the caller's to strip. Numbers of any size pass: the reader decides what they stand for.
// Threads: reads the caller's text alone; any thread may call it.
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

JsonTextVerdict checkAdMetadataText(std::string_view text, std::size_t maxNesting);

}  // namespace VQPathweaveFacade
