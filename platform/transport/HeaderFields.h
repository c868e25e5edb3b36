// Turns the core's header array (or the platform layer's own name/value pairs) into the header
// fields of one request.
//
// Pairs are taken in array order; a later pair whose name matches an earlier one (HTTP names
// ignore case) replaces its value, keeping the earlier position. Pairs that could smuggle
// extra header lines or break the request (a null or empty name, a name outside the HTTP token
// characters, a value with CR or LF) are dropped and logged by name only.
//
// Threads: any; pure function.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The core's plain header pair (VQTransport.h); only the transport's C functions need its body.
struct _HTTPHeaderVal;

namespace vqtransport {

using HeaderFieldList = std::vector<std::pair<std::string, std::string>>;

HeaderFieldList mergeHeaderFields(const _HTTPHeaderVal* headers, int count);
// The same rules for pairs the platform layer's own requests carry.
HeaderFieldList mergeHeaderFields(const HeaderFieldList& pairs);

}  // namespace vqtransport
