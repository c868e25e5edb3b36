// Feeds arbitrary bytes to the ad metadata decoder: it must never crash, throw, hang or read
// out of bounds; a body is decoded exactly when no failure is named, every error is one line,
// and no body above the size limit is decoded. Decoding with the tracker's sieve fails exactly
// as decoding without one does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/AdMetadataDecoder.h"
#include "ads/KeltraneAdEntry.h"

using namespace VQPathweaveFacade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const AdMetadataDecoding decoding = decodeAdMetadata(body);
  const bool decoded = decoding.metadata.has_value();
  if (decoded != (decoding.failure == AdMetadataFailure::None)) __builtin_trap();
  if (decoded != decoding.error.empty()) __builtin_trap();
  if (decoding.error.find('\n') != std::string::npos) __builtin_trap();
  if (decoded && body.size() > kMaxAdMetadataBytes) __builtin_trap();
  const AdMetadataDecoding sieved = decodeAdMetadata(body, &keltraneAdSieve());
  if (sieved.failure != decoding.failure || sieved.error != decoding.error) __builtin_trap();
  return 0;
}
