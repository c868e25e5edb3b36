// The ad metadata model's decoding rules (ads/AdMetadata.h), written once over any JSON source
// with the operations of JsonTextSource (ads/JsonTextSource.h): the text of a response body,
// or a jsoncpp value (ads/JsonTreeSource.h). Each read consumes the value under the source's
// cursor, whatever it is, and gives none when it cannot read it (the caller leaves the member
// absent). With a sieve (ads/AdMetadataSieve.h) the lists keep only what the reader can use.
// Depth: one call level per level of the model (at most eight); whatever lies below or beside
// the model is skipped by the source without recursion.
// Threads: the caller's. Failure: only memory exhaustion throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataSieve.h"
#include "ads/JsonTextSource.h"

namespace VQPathweaveFacade {
namespace AdMetadataReading {

template <typename Key>
bool is(const std::string& key, Key known) {
  return key == rawValue(known);
}

template <typename Source>
std::optional<std::string> readText(Source& source) {
  if (source.kind() != JsonKind::String) {
    source.skip();
    return std::nullopt;
  }
  return source.text();
}

template <typename Source>
std::optional<int64_t> readInteger(Source& source) {
  if (source.kind() != JsonKind::Number) {
    source.skip();
    return std::nullopt;
  }
  return source.integer();
}

// A list decodes as a whole: one element that fails makes the whole list absent. keep(element)
// stores an element that was read.
template <typename Source, typename Element, typename Read, typename Keep>
bool readList(Source& source, Read read, Keep keep) {
  if (source.kind() != JsonKind::Array) {
    source.skip();
    return false;
  }
  return source.elements([&] {
    std::optional<Element> element = read(source);
    if (!element) return false;
    keep(std::move(*element));
    return true;
  });
}

template <typename Source>
std::optional<std::vector<std::string>> readUrls(Source& source, const AdMetadataSieve* sieve) {
  std::vector<std::string> urls;
  const bool read = readList<Source, std::string>(
      source, [](Source& s) { return readText(s); },
      [&](std::string url) {
        if (!sieve || sieve->usableUrl(url)) urls.push_back(std::move(url));
      });
  if (!read) return std::nullopt;
  return urls;
}

template <typename Source>
std::optional<TrackingInfo> readTrackingInfo(Source& source, const AdMetadataSieve* sieve) {
  if (source.kind() != JsonKind::Object) {
    source.skip();
    return std::nullopt;
  }
  TrackingInfo info;
  source.members([&](const std::string& key) {
    using Keys = TrackingInfo::Keys;
    if (is(key, Keys::event)) {
      info.event = readText(source);
    } else if (is(key, Keys::startTime)) {
      info.startTime = readInteger(source);
    } else if (is(key, Keys::duration)) {
      info.duration = readInteger(source);
    } else if (is(key, Keys::signalingUrls)) {
      info.signalingUrls = readUrls(source, sieve);
    } else {
      source.skip();
    }
  });
  return info;
}

template <typename Source>
std::optional<std::vector<TrackingInfo>> readTrackingList(Source& source,
                                                           const AdMetadataSieve* sieve) {
  std::vector<TrackingInfo> kept;
  const bool read = readList<Source, TrackingInfo>(
      source, [sieve](Source& s) { return readTrackingInfo(s, sieve); },
      [&](TrackingInfo info) {
        if (sieve) {
          sieve->sieveTracking(kept, std::move(info));
        } else {
          kept.push_back(std::move(info));
        }
      });
  if (!read) return std::nullopt;
  return kept;
}

template <typename Source>
std::optional<Ad> readAd(Source& source, const AdMetadataSieve* sieve) {
  if (source.kind() != JsonKind::Object) {
    source.skip();
    return std::nullopt;
  }
  Ad ad;
  source.members([&](const std::string& key) {
    using Keys = Ad::Keys;
    if (is(key, Keys::id)) {
      ad.id = readText(source);
    } else if (is(key, Keys::startTime)) {
      ad.startTime = readInteger(source);
    } else if (is(key, Keys::startDateTime)) {
      ad.startDateTime = readInteger(source);
    } else if (is(key, Keys::duration)) {
      ad.duration = readInteger(source);
    } else if (is(key, Keys::trackingEvents)) {
      ad.trackingEvents = readTrackingList(source, sieve);
    } else if (is(key, Keys::clickTracking)) {
      ad.clickTracking = readText(source);
    } else {
      source.skip();
    }
  });
  return ad;
}

// The identities kept so far in one list of ad breaks. Those of the ad list being read stay
// provisional until its break is complete: a later element that fails takes the list back,
// and a later "ads" member of the same break replaces it.
struct IdentityLedger {
  std::unordered_set<std::string> kept;
  std::vector<std::string> provisional;

  void takeBack() {
    for (const std::string& identity : provisional) kept.erase(identity);
    provisional.clear();
  }
};

struct AdListRead {
  std::optional<std::vector<Ad>> ads;
  std::size_t usable = 0;  // ads kept by the sieve's rules (the list's last ad aside)
};

template <typename Source>
AdListRead readAdList(Source& source, const AdMetadataSieve* sieve, IdentityLedger* ledger) {
  AdListRead result;
  std::vector<Ad> kept;
  std::optional<Ad> lastUnused;
  const bool read = readList<Source, Ad>(
      source, [sieve](Source& s) { return readAd(s, sieve); },
      [&](Ad ad) {
        if (!sieve || !ledger) {
          kept.push_back(std::move(ad));
          return;
        }
        std::optional<std::string> identity = sieve->usableIdentity(ad);
        if (identity && ledger->kept.size() < sieve->usableIdentities() &&
            ledger->kept.insert(*identity).second) {
          ledger->provisional.push_back(std::move(*identity));
          kept.push_back(std::move(ad));
          lastUnused.reset();
        } else {
          lastUnused = std::move(ad);
        }
      });
  if (!read) {
    if (ledger) ledger->takeBack();
    return result;
  }
  result.usable = kept.size();
  if (lastUnused) kept.push_back(std::move(*lastUnused));
  result.ads = std::move(kept);
  return result;
}

struct AdBreakRead {
  std::optional<AdBreak> adBreak;
  std::size_t usable = 0;
};

template <typename Source>
AdBreakRead readAdBreak(Source& source, const AdMetadataSieve* sieve, IdentityLedger* ledger) {
  AdBreakRead result;
  if (source.kind() != JsonKind::Object) {
    source.skip();
    return result;
  }
  AdBreak adBreak;
  source.members([&](const std::string& key) {
    using Keys = AdBreak::Keys;
    if (is(key, Keys::id)) {
      adBreak.id = readText(source);
    } else if (is(key, Keys::startTime)) {
      adBreak.startTime = readInteger(source);
    } else if (is(key, Keys::duration)) {
      adBreak.duration = readInteger(source);
    } else if (is(key, Keys::ads)) {
      if (ledger) ledger->takeBack();  // a key given twice keeps its last value
      AdListRead ads = readAdList(source, sieve, ledger);
      adBreak.ads = std::move(ads.ads);
      result.usable = ads.usable;
    } else {
      source.skip();
    }
  });
  if (ledger) ledger->provisional.clear();  // the break is complete: its identities stay
  result.adBreak = std::move(adBreak);
  return result;
}

template <typename Source>
std::optional<std::vector<AdBreak>> readAdBreakList(Source& source,
                                                     const AdMetadataSieve* sieve) {
  if (source.kind() != JsonKind::Array) {
    source.skip();
    return std::nullopt;
  }
  IdentityLedger ledger;
  std::vector<AdBreak> kept;
  std::optional<AdBreak> lastUnused;
  const bool read = source.elements([&] {
    AdBreakRead element = readAdBreak(source, sieve, sieve ? &ledger : nullptr);
    if (!element.adBreak) return false;
    if (!sieve || element.usable > 0) {
      kept.push_back(std::move(*element.adBreak));
      lastUnused.reset();
    } else {
      lastUnused = std::move(*element.adBreak);
    }
    return true;
  });
  if (!read) return std::nullopt;
  if (lastUnused) kept.push_back(std::move(*lastUnused));
  return kept;
}

template <typename Source>
std::optional<DataRange> readDataRange(Source& source) {
  if (source.kind() != JsonKind::Object) {
    source.skip();
    return std::nullopt;
  }
  DataRange range;
  source.members([&](const std::string& key) {
    if (is(key, DataRange::Keys::start)) {
      range.start = readInteger(source);
    } else if (is(key, DataRange::Keys::end)) {
      range.end = readInteger(source);
    } else {
      source.skip();
    }
  });
  return range;
}

template <typename Source>
std::optional<AdMetadata> readAdMetadata(Source& source, const AdMetadataSieve* sieve) {
  if (source.kind() != JsonKind::Object) {
    source.skip();
    return std::nullopt;
  }
  AdMetadata metadata;
  source.members([&](const std::string& key) {
    if (is(key, AdMetadata::Keys::adBreaks)) {
      metadata.adBreaks = readAdBreakList(source, sieve);
    } else if (is(key, AdMetadata::Keys::dataRange)) {
      metadata.dataRange = readDataRange(source);
    } else {
      source.skip();
    }
  });
  return metadata;
}

}  // namespace AdMetadataReading
}  // namespace VQPathweaveFacade
