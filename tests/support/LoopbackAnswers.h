// Scripted loopback answers that carry the content type a client expects from a back end:
// HLS playlists and JSON documents (the registration answer).
//
// Threads: plain functions without shared state. They return an answer with the given status
// and body and otherwise LoopbackAnswer's defaults, which the caller may still change.
#pragma once

#include <string>

#include "LoopbackServer.h"

namespace vqtest {

inline LoopbackAnswer typedAnswer(const std::string& body, const char* contentType,
                                  int status) {
  LoopbackAnswer answer = LoopbackAnswer::with(status, body);
  answer.contentType = contentType;
  return answer;
}

inline LoopbackAnswer playlistAnswer(const std::string& body, int status = 200) {
  return typedAnswer(body, "application/vnd.apple.mpegurl", status);
}

inline LoopbackAnswer jsonAnswer(const std::string& body, int status = 200) {
  return typedAnswer(body, "application/json", status);
}

}  // namespace vqtest
