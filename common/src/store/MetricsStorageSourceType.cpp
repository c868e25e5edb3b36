// MetricsStorage::getSourceTypeFromManifestURL: the kind of stream a manifest URL names.
//
// Matched by hand rather than with std::regex: the library's regex engine recurses per
// character and overflows the stack on very long URLs, and a URL is outside input. The rules
// are the case-insensitive searches ".ism/manifest" or ".isml/manifest" (ISM), ".m3u8" (HLS),
// ".mpd" (DASH), and then the leftmost ".<ext>" whose extension (no ".", "?", "#", "/") is
// followed by "?", "#" or the end of the URL. Pure function, no lock, no member touched.
#include <algorithm>
#include <cctype>

#include "MetricsStorage.h"

namespace {

struct ExtensionType {
    const char* extension;
    const char* sourceType;
};

const ExtensionType kVideoExtensions[] = {
    {"mp4", "video/mp4"},        {"webm", "video/webm"},  {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"}, {"flv", "video/x-flv"},
};

const char* const kEmptyUrlType = "unknown";
const char* const kUnmatchedType = "Unknown";

std::string lowerCased(const std::string& text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool endsExtension(char c) { return c == '?' || c == '#'; }
bool insideExtension(char c) { return c != '.' && c != '?' && c != '#' && c != '/'; }

// The extension of the leftmost ".<ext>" followed by "?", "#" or the end; empty when none.
std::string leftmostExtension(const std::string& url) {
    for (size_t dot = url.find('.'); dot != std::string::npos; dot = url.find('.', dot + 1)) {
        size_t end = dot + 1;
        while (end < url.size() && insideExtension(url[end])) ++end;
        if (end == dot + 1) continue;
        if (end == url.size() || endsExtension(url[end])) return url.substr(dot + 1, end - dot - 1);
    }
    return std::string();
}

}  // namespace

std::string MetricsStorage::getSourceTypeFromManifestURL(const std::string& url) {
    if (url.empty()) return kEmptyUrlType;
    const std::string lower = lowerCased(url);
    if (lower.find(".ism/manifest") != std::string::npos ||
        lower.find(".isml/manifest") != std::string::npos)
        return "ISM";
    if (lower.find(".m3u8") != std::string::npos) return "HLS";
    if (lower.find(".mpd") != std::string::npos) return "DASH";
    const std::string extension = leftmostExtension(lower);
    for (const ExtensionType& entry : kVideoExtensions)
        if (extension == entry.extension) return entry.sourceType;
    return kUnmatchedType;
}
