// Scripted loopback answers that carry the content type a client expects from a back end:
// HLS playlists and JSON documents (the registration answer).
//
// Threads: plain functions without shared state. They return an answer with the given status
// and body and otherwise LoopbackAnswer's defaults, which the caller may still change.
#pragma once

#include <string>

#include "LoopbackServer.h"
#include "VQClock.h"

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

// The text of a registration answer: the producer URL, the statistics interval, the back end's
// time (now) and `moreMembers` (further members as JSON text, e.g. R"("vqAd":true)").
inline std::string registrationAnswerText(const std::string& producerURL, int statsIntervalSec = 30,
                                          const std::string& moreMembers = std::string()) {
  return R"({"producerURL":")" + producerURL + R"(","statsInterval":)" +
         std::to_string(statsIntervalSec) + R"(,"timestamp":)" + std::to_string(VQClock::nowMs()) +
         (moreMembers.empty() ? std::string() : "," + moreMembers) + "}";
}

// The same as a JSON answer.
inline LoopbackAnswer registrationAnswer(const std::string& producerURL, int statsIntervalSec = 30,
                                         const std::string& moreMembers = std::string()) {
  return jsonAnswer(registrationAnswerText(producerURL, statsIntervalSec, moreMembers));
}

}  // namespace vqtest
