/*
 * Resolves playlist URIs to absolute http or https URLs, following the generic URI rules. A
 * reference is split into components, missing ones are filled from the base, dot segments are
 * removed from the path, and the parts are joined again. An empty string is the only failure
 * signal, so callers must test for it. Raw playlist lines go through resolveUriLine, which tidies
 * blanks before the strict character check in resolve would reject them.
 */
#include "HLSUriResolver.h"

#include <cctype>
#include <string_view>

#include "HLSManifestParserHelper.h"

namespace HLSUriResolver {

namespace {

struct UriParts {
  std::string scheme;  // empty when the text has none
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  // The flags tell an absent component from an empty one: "a?" has an empty query and must keep
  // its question mark when composed.
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool hasUnsafeCharacter(const std::string& text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Rejects control characters, space and DEL. The unsigned cast matters, since bytes from 0x80
    // up could otherwise compare as negative and be rejected too.
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits a URI reference into its five components (RFC 3986 appendix B).
UriParts split(const std::string& text) {
  UriParts parts;
  size_t pos = 0;
  const size_t colon = text.find(':');
  const size_t firstDelimiter = text.find_first_of("/?#");
  // A colon marks a scheme only before the first delimiter and after a leading letter, so
  // "seg/a:b.ts" and "1a:b" are both read as paths.
  if (colon != std::string::npos && colon > 0 &&
      (firstDelimiter == std::string::npos || colon < firstDelimiter) &&
      std::isalpha(static_cast<unsigned char>(text[0]))) {
    bool valid = true;
    for (size_t i = 1; i < colon; ++i) valid = valid && isSchemeChar(text[i]);
    if (valid) {
      parts.scheme = text.substr(0, colon);
      pos = colon + 1;
    }
  }
  // Comparing at the end of the text is allowed and simply finds no match, as with "http:".
  if (text.compare(pos, 2, "//") == 0) {
    parts.hasAuthority = true;
    const size_t end = text.find_first_of("/?#", pos + 2);
    const size_t stop = (end == std::string::npos) ? text.size() : end;
    parts.authority = text.substr(pos + 2, stop - pos - 2);
    pos = stop;
  }
  const size_t pathEnd = std::min(text.find_first_of("?#", pos), text.size());
  parts.path = text.substr(pos, pathEnd - pos);
  pos = pathEnd;
  if (pos < text.size() && text[pos] == '?') {
    const size_t end = std::min(text.find('#', pos), text.size());
    parts.hasQuery = true;
    parts.query = text.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < text.size() && text[pos] == '#') {
    parts.hasFragment = true;
    parts.fragment = text.substr(pos + 1);
  }
  return parts;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  // Each pass shortens the input or replaces it with "/", so the loop ends. "/a/b/../c.ts" first
  // outputs "/a/b"; then "/../" removes "/b" and leaves "/c.ts", giving "/a/c.ts".
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      if (input == "/..") {
        input = "/";
      } else {
        // Drops three characters, not four, so the remaining input keeps its leading slash.
        input.remove_prefix(3);
      }
      const size_t lastSlash = output.rfind('/');
      output.erase(lastSlash == std::string::npos ? 0 : lastSlash);
    } else if (input == "." || input == "..") {
      input = std::string_view();
    } else {
      // Moves one segment with its leading slash, up to but not including the next slash.
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      const size_t length = (next == std::string_view::npos) ? input.size() : next;
      output.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  return output;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const UriParts& base, const std::string& referencePath) {
  // A base with a host but no path needs the slash added, or the name would run into the host.
  if (base.hasAuthority && base.path.empty()) return "/" + referencePath;
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return referencePath;
  // The base's last segment is replaced: "/live/main.m3u8" with "low/a.m3u8" gives
  // "/live/low/a.m3u8".
  return base.path.substr(0, slash + 1) + referencePath;
}

bool isHttpScheme(const std::string& scheme) {
  const std::string lower = lowerCase(scheme);
  return lower == "http" || lower == "https";
}

std::string compose(const UriParts& parts) {
  std::string result = parts.scheme + ":";
  if (parts.hasAuthority) result += "//" + parts.authority;
  result += parts.path;
  if (parts.hasQuery) result += "?" + parts.query;
  if (parts.hasFragment) result += "#" + parts.fragment;
  return result;
}

}  // namespace

std::string resolve(const std::string& base, const std::string& reference) {
  if (hasUnsafeCharacter(reference)) return std::string();
  const UriParts ref = split(reference);
  UriParts target;
  // An absolute reference never consults the base, so it resolves even when the base is empty or
  // unusable.
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
  } else {
    if (hasUnsafeCharacter(base)) return std::string();
    const UriParts from = split(base);
    if (from.scheme.empty() || !from.hasAuthority) return std::string();
    target.scheme = from.scheme;
    // A reference such as "//host/x.ts" takes only the scheme from the base.
    if (ref.hasAuthority) {
      target.hasAuthority = true;
      target.authority = ref.authority;
      target.path = removeDotSegments(ref.path);
      target.hasQuery = ref.hasQuery;
      target.query = ref.query;
    } else {
      target.hasAuthority = from.hasAuthority;
      target.authority = from.authority;
      // An empty path keeps the base path as it is. The base query is kept too, unless the
      // reference brings its own, even an empty one.
      if (ref.path.empty()) {
        target.path = from.path;
        target.hasQuery = ref.hasQuery ? true : from.hasQuery;
        target.query = ref.hasQuery ? ref.query : from.query;
      } else {
        target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(from, ref.path));
        target.hasQuery = ref.hasQuery;
        target.query = ref.query;
      }
    }
    // The fragment comes from the reference alone; one on the base is never inherited.
    target.hasFragment = ref.hasFragment;
    target.fragment = ref.fragment;
  }
  // Checked after both branches, so other schemes and forms without a host, such as "http:x", end
  // as an empty string.
  if (!isHttpScheme(target.scheme) || !target.hasAuthority || target.authority.empty()) {
    return std::string();
  }
  return compose(target);
}

bool isAbsoluteHttpUrl(const std::string& url) {
  if (hasUnsafeCharacter(url)) return false;
  const UriParts parts = split(url);
  return isHttpScheme(parts.scheme) && parts.hasAuthority && !parts.authority.empty();
}

std::string resolveUriLine(const std::string& base, const std::string& line) {
  std::string reference;
  // Only inner spaces are encoded. A tab inside the line stays and makes resolve return an empty
  // string.
  for (char c : HLSManifestParserHelper::trimBlanks(line)) {
    if (c == ' ')
      reference += "%20";  // "my segment 1.ts" names a file with blanks in its name
    else
      reference += c;
  }
  // Line classification looks at untrimmed text, so an indented "#" line can arrive here as a URI;
  // it yields no URL.
  if (reference.empty() || reference[0] == '#') return std::string();
  return resolve(base, reference);
}

std::string directoryOf(const std::string& base) {
  // The query is cut off first because it may contain slashes: "/a/m.m3u8?t=x/y" gives "/a/".
  const size_t end = std::min(base.find_first_of("?#"), base.size());
  const std::string withoutQuery = base.substr(0, end);
  const size_t slash = withoutQuery.rfind('/');
  if (slash == std::string::npos) return std::string();
  return withoutQuery.substr(0, slash + 1);
}

}  // namespace HLSUriResolver
