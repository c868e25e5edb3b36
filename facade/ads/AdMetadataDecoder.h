// Decodes the body of an ad-metadata answer into AdMetadata (ads/AdMetadata.h), or says in one
// line why the body is not ad metadata; the ad tracker writes that line and retries.
//
// The body comes from a remote service, so decoding is bounded before anything is built:
// - a body larger than kMaxAdMetadataBytes is refused unread (exactly that size is read);
// - the body must be one strict JSON text (standard grammar, UTF-8, no comments, nothing but
//   whitespace after the root value; a leading UTF-8 byte order mark is skipped), with at
//   most kMaxAdMetadataNesting arrays and objects inside one another, checked in one pass
//   without recursion (ads/AdMetadataText.h);
// - the root must be an object; below the root every member is tolerant (see AdMetadata.h).
// A key given twice keeps its last value.
// The model is then read straight from the text (ads/JsonTextSource.h): no tree of the whole
// document is built. With a sieve (ads/AdMetadataSieve.h) the lists keep only the elements its
// reader can use, so the model stays small whatever the body lists; without one every element
// is kept.
// Threads: a pure function without shared state; any thread may call it (the tracker calls it
// on the completion thread of the metadata request).
// Cost: time linear in the body (two passes over it). Memory: the model, and nothing that grows
// with what the model does not keep; the body is not copied. Stack: a few frames per level of
// the model (eight levels), whatever the nesting of the body.
// Failure: never throws; every failure is an AdMetadataFailure with a description that quotes
// nothing of the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataSieve.h"

namespace VQPathweaveFacade {

// A metadata answer lists a stream's ad breaks: a few kilobytes. Larger bodies are refused so
// that a hostile or broken answer cannot exhaust memory.
constexpr std::size_t kMaxAdMetadataBytes = 4 * 1024 * 1024;
// Arrays and objects inside one another; deeper bodies are refused, as no ad service writes
// them.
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

AdMetadataDecoding decodeAdMetadata(const std::string& body,
                                    const AdMetadataSieve* sieve = nullptr);

}  // namespace VQPathweaveFacade
