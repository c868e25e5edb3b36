// Reads a stream's HLS master playlist and the media playlist of its first kept variant, to
// learn the renditions, whether the stream is live and how long it is.
//
// One object per reading, created, used and released by one thread (the registrar's worker);
// no lock. Downloads block that thread through VQiOSHttpCurl; each is bounded by the
// transport's time limits and size cap, and cancelNetworkGetReqs ends a running one early.
//
// Results: parseManifest gives 1 on success, -1 when nothing usable was read (no URL,
// download failed, no variant tag, first variant without URI, media playlist without
// segments) and -2 when a URL is not taken for an HLS playlist. Malformed playlists never
// fail harder than that: bad values read as unset.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HLSRepresentationInfo.h"
#include "VQTransport.h"

class HLSPresentationInfoRetriever {
 public:
  explicit HLSPresentationInfoRetriever(std::string manifestUrl);

  // Downloads and parses the master playlist, then the first kept variant's media playlist.
  int parseManifest();
  // Downloads one playlist. 1: status "200" (content = the body when it is not empty);
  // -1: the download failed; -2: the URL is not taken for an HLS playlist (no request is
  // made for a URL containing ".mp4").
  int getManifest(const std::string& url, std::string& content);

  std::string manifestUrl;
  std::string baseUrl;  // master URL's directory; empty until the master is read
  std::vector<std::unique_ptr<HLSRepresentationInfo>> representations;  // kept variants, in order
  // Asked before every download attempt; once it answers true (a newer session started, or
  // shutdown) no further attempt is made. Empty: never cancelled.
  std::function<bool()> cancelled;
  // Every download runs with it (not owned; null: none), so a cancel that comes just after the
  // question above still ends the attempt at once.
  VQPostCancel* cancelSwitch = nullptr;
};
