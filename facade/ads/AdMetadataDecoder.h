// Decodes the body of an ad-metadata answer into AdMetadata (ads/AdMetadata.h), or says in one
// line why the body is not ad metadata; the ad tracker writes that line and retries.
//
// The body comes from a remote service, so decoding is bounded before anything is built:
// - a body larger than kMaxAdMetadataBytes is refused unread (exactly that size is read);
// - the body must be one strict JSON text (standard grammar, UTF-8, no comments, nothing but
//   whitespace after the root value; a leading UTF-8 byte order mark is skipped), with at
//   most kMaxAdMetadataNesting arrays and objects inside one another, checked without
//   recursion before jsoncpp builds its tree;
// - the root must be an object; below the root every member is tolerant (see AdMetadata.h).
// A key given twice keeps its last value.
// Threads: a pure function without shared state; any thread may call it (the tracker calls it
// on the completion thread of the metadata request).
// Cost: time linear in the body. Memory for a copy of the body, jsoncpp's tree and the model:
// a 4 MiB body of small values peaks near 450 MB. Stack: jsoncpp recurses once per level, and
// a body at the nesting limit needs up to 1 MiB of the calling thread's stack (512 KiB is too
// little), so the caller's thread keeps the default stack size.
// Failure: never throws; every failure is an AdMetadataFailure with a description that quotes
// nothing of the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ads/AdMetadata.h"

namespace VQPathweaveFacade {

// A metadata answer lists a stream's ad breaks: a few kilobytes. Larger bodies are refused so
// that a hostile or broken answer cannot exhaust memory.
constexpr std::size_t kMaxAdMetadataBytes = 4 * 1024 * 1024;
// Arrays and objects inside one another; deeper bodies are refused so that building and
// releasing the tree stays within a thread's stack.
constexpr std::size_t kMaxAdMetadataNesting = 1000;

enum class AdMetadataFailure {
  None,
  EmptyBody,
  BodyTooLarge,
  NotJson,
  NestedTooDeep,
  RootNotObject,
  OutOfMemory
};

struct AdMetadataDecoding {
  std::optional<AdMetadata> metadata;                 // present exactly when decoded
  AdMetadataFailure failure = AdMetadataFailure::None;
  std::string error;                                  // one line; empty when decoded
};

AdMetadataDecoding decodeAdMetadata(const std::string& body);

}  // namespace VQPathweaveFacade
