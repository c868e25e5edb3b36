/*
 * Turns a response body into AdMetadata or into a failure with a one-line reason. decodeAdMetadata
 * applies the size limit and catches exceptions; decodeChecked tests the text step by step and
 * builds the model only once the whole text is known to be valid JSON with an object as its root.
 * Each refusal returns at once through failedWith, so the first test that fails decides the
 * reported failure.
 */
#include "ads/AdMetadataDecoder.h"

#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "ads/AdMetadataReading.h"
#include "ads/AdMetadataText.h"
#include "ads/JsonTextSource.h"

namespace VQPathweaveFacade {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// metadata stays empty here, which is how a caller can tell a failure from a decoded document.
AdMetadataDecoding failedWith(AdMetadataFailure failure, std::string error) {
  AdMetadataDecoding decoding;
  decoding.failure = failure;
  decoding.error = std::move(error);
  return decoding;
}

const char* jsonKindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Boolean: return "a boolean";
    case JsonKind::Number: return "a number";
    case JsonKind::String: return "a string";
    case JsonKind::Array: return "an array";
    case JsonKind::Object: return "an object";
  }
  return "not an object";
}

AdMetadataDecoding decodeChecked(std::string_view text, const AdMetadataSieve* sieve) {
  // substr clamps to the text's length, so a body shorter than three bytes, such as {}, compares
  // unequal and is left as it is.
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  // Runs after the mark is removed, so a body of just the mark and spaces is EmptyBody, not
  // NotJson.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return failedWith(AdMetadataFailure::EmptyBody, "The ad metadata is empty.");
  }
  const JsonTextVerdict verdict = checkAdMetadataText(text, kMaxAdMetadataNesting);
  // Tested before the general case below, which would otherwise report too deep a nesting as
  // NotJson.
  if (verdict.check == JsonTextCheck::NestedTooDeep) {
    return failedWith(AdMetadataFailure::NestedTooDeep,
                      "The ad metadata nests arrays and objects deeper than " +
                          std::to_string(kMaxAdMetadataNesting) + " levels (" +
                          verdict.description + ").");
  }
  if (verdict.check != JsonTextCheck::Valid) {
    return failedWith(AdMetadataFailure::NotJson,
                      "The ad metadata is not valid JSON: " + verdict.description + ".");
  }

  JsonTextSource source(text);
  const JsonKind root = source.kind();
  if (root != JsonKind::Object) {
    return failedWith(AdMetadataFailure::RootNotObject,
                      std::string("The ad metadata's root is ") + jsonKindName(root) +
                          ", not an object.");
  }
  AdMetadataDecoding decoding;
  decoding.metadata = AdMetadataReading::readAdMetadata(source, sieve);
  return decoding;
}

}  // namespace

AdMetadataDecoding decodeAdMetadata(const std::string& body, const AdMetadataSieve* sieve) {
  // The comparison is strict: 4194304 bytes pass, 4194305 do not.
  if (body.size() > kMaxAdMetadataBytes) {
    return failedWith(AdMetadataFailure::BodyTooLarge,
                      "The ad metadata is larger than " + std::to_string(kMaxAdMetadataBytes) +
                          " bytes.");
  }
  try {
    return decodeChecked(body, sieve);
  } catch (const std::bad_alloc&) {
    return failedWith(AdMetadataFailure::OutOfMemory,
                      "The ad metadata could not be decoded: out of memory.");
  } catch (...) {
    // Not expected: the reader throws nothing else. Kept so that no exception reaches the
    // request's completion thread.
    return failedWith(AdMetadataFailure::NotJson, "The ad metadata could not be decoded.");
  }
}

}  // namespace VQPathweaveFacade
