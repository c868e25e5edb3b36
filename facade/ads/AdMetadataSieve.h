// What a reader of the ad metadata can use, so that decoding a response body stores only that
// (decodeAdMetadata with a sieve, ads/AdMetadataDecoder.h). A body of a few megabytes can list
// a million ads, tracking entries or URLs; a reader that keeps a bounded timeline uses a few
// thousand of them. With a sieve the decoder still reads and checks every element, so a list
// with one bad element is still absent as a whole, but keeps only:
// - per list of ad breaks, the ads of at most usableIdentities() distinct identities, in
//   document order: an ad is kept when it has an identity (usableIdentity), none of the ads
//   kept before has the same one, and fewer than that many identities are kept; the ad breaks
//   holding a kept ad; and always the last ad of each kept break and the last break, so the
//   answer's last ad stays the last ad of the last break;
// - per ad, the tracking entries sieveTracking keeps;
// - per tracking entry, the URLs usableUrl accepts.
// Everything else of a kept element is decoded as without a sieve.
// Threads: the decoder calls a sieve on its own thread; the sieve keeps no state of its own.
// Failure: a sieve must not throw apart from memory exhaustion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ads/AdMetadata.h"

namespace VQPathweaveFacade {

class AdMetadataSieve {
 public:
  virtual ~AdMetadataSieve() = default;

  // The identity the reader files the ad under, or none when the reader can never use it
  // (unless it is the answer's last ad). Of the ads of one identity only the first is used.
  virtual std::optional<std::string> usableIdentity(const Ad& ad) const = 0;
  // After this many identities the reader uses no further ad of the list.
  virtual std::size_t usableIdentities() const = 0;
  // Adds entry to the ad's kept tracking entries, puts it in place of one of them, or drops
  // it; kept stays in document order.
  virtual void sieveTracking(std::vector<TrackingInfo>& kept, TrackingInfo entry) const = 0;
  virtual bool usableUrl(const std::string& url) const = 0;
};

}  // namespace VQPathweaveFacade
