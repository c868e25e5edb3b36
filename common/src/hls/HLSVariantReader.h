// Reads the variants of an HLS master playlist's text: bandwidth, codecs, resolution and the
// media playlist's URI of every "#EXT-X-STREAM-INF:" line, keeping those whose codecs name
// video we measure (or name none).
//
// Stateless; called by HLSPresentationInfoRetriever on the registrar's worker thread. Makes
// no request. Malformed attributes read as unset (bitrate -1, empty resolution), an unusable
// URI as an empty url.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HLSRepresentationInfo.h"

namespace HLSVariantReader {

// Appends the kept variants, in playlist order, with URIs resolved against manifestUrl.
// 1 when the text holds a variant tag, else -1 (nothing appended).
int readVariants(std::string& text, const std::string& manifestUrl,
                 std::vector<std::unique_ptr<HLSRepresentationInfo>>& representations);

}  // namespace HLSVariantReader
