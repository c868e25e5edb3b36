// Resolution of the URIs found in HLS playlists against the playlist's own URL, as RFC 3986
// section 5 describes (merging, dot-segment removal, root-relative and network-path
// references, bases with a query or fragment).
//
// Only http and https are ever produced: a reference with another scheme, a base that is not
// an http(s) URL when the reference is relative, or text holding blanks or control characters
// (NUL, CR, LF, tab, ...) gives the empty text, which callers treat as "no usable URI"; the
// blanks of a URI line are trimmed or percent-encoded first (resolveUriLine). Playlist
// content therefore can never point a request at a file, another protocol or split a request
// line. Stateless; safe from any thread.
#pragma once

#include <string>

namespace HLSUriResolver {

// The absolute http(s) URL of reference against base, or the empty text.
std::string resolve(const std::string& base, const std::string& reference);

// Whether url is, as it stands, an absolute http(s) URL with a host and without blanks or
// control characters: the only kind of URL from a remote document that the library requests.
bool isAbsoluteHttpUrl(const std::string& url);

// The absolute http(s) URL of a playlist's URI line against base: the blanks and tabs around
// the line are dropped and each blank inside is percent-encoded ("%20"); everything else is as
// resolve() has it. The empty text also when nothing is left of the line or what is left
// begins with "#" (an empty or a fragment reference would only name the playlist itself).
std::string resolveUriLine(const std::string& base, const std::string& line);

// base without its query and fragment, up to and including the last "/" of its path; the
// empty text when base has no "/" there.
std::string directoryOf(const std::string& base);

}  // namespace HLSUriResolver
