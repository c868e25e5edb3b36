// The handful of HLS tags and attributes the playlist reader recognises, and its download
// rules (exempt MIME types, size limit, attempts). Every other line of a playlist is ignored.
#pragma once

namespace HLSPlaylistTags {

inline constexpr const char* KVariantPlaylistTag = "#EXT-X-STREAM-INF:";
inline constexpr const char* KBandwidthAttribute = "BANDWIDTH=";
inline constexpr const char* KCodecsAttribute = "CODECS=";
inline constexpr const char* KResolutionAttribute = "RESOLUTION=";
inline constexpr const char* KSegmentInfTag = "#EXTINF:";
inline constexpr const char* KMediaSequence = "#EXT-X-MEDIA-SEQUENCE:";
inline constexpr const char* KEndListTag = "#EXT-X-ENDLIST";
inline constexpr const char* KTagLinePrefix = "#EXT";
inline constexpr const char* KProtocolPrefix = "http://";
inline constexpr const char* KSecureProtocolPrefix = "https://";

// Playlist MIME types the transport never size-limits, in the order handed to it.
inline constexpr const char* KPlaylistMimeTypes[] = {"application/vnd.apple.mpegurl",
                                                     "audio/mpegurl"};
inline constexpr int KPlaylistMimeTypeCount = 2;

// Size limit for a download whose URL does not name an ".m3u8" playlist.
inline constexpr long long KNonPlaylistSizeLimit = 4000000;
// No size limit beyond the transport's own cap.
inline constexpr long long KNoSizeLimit = -1;

inline constexpr int KDownloadAttempts = 4;

inline constexpr const char* KLogTag = "HLSPresentationInfoRetriever";

}  // namespace HLSPlaylistTags
