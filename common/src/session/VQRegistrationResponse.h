// The session's configuration as the analytics back end answered the registration.
//
// registerationResponse_t is a plain value inside each session-start entry and is copied with
// it; the registrar's worker fills its own copy and hands it to the registration callback.
// parseRegistrationAnswer reads a registration answer body into it. Of the secondary producers
// it keeps, in order, the first kMaxSecondaryProducers that are absolute http(s) URLs; the
// others are ignored, with one warning line (tag "VQRegistration") for those beyond the bound
// and one for those that are not http(s), each naming its count.
// Threads: no shared state; one thread owns a record at a time.
// Failure: parseRegistrationAnswer never throws. A body that is empty, too large, not JSON, not
// an object with members, holds a member of the wrong type, or has no "producerURL" gives -1
// (a failed registration); the fields read before the fault may already be filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VQRegistration {

struct registerationResponse_t {
  std::string producerURL;
  std::vector<std::string> secProdList;
  int32_t statsInterval = -1;  // seconds
  std::string hintFileUrl;
  std::string mode;
  double cfVal = 0.0;
  int32_t maxSteps = -1;
  int32_t maxStepsUp = -1;
  int32_t maxStepsDown = -1;
  int32_t telephonyMetricsFetchInterval = 0;
  int64_t timestamp = -1;  // server time, ms since 1970
  bool vqVideo = false;
  bool vqAd = false;
  bool fernwick = true;
};

// Answers above this size are refused unread: a registration answer is a few hundred bytes.
constexpr size_t kMaxRegistrationAnswerBytes = 1024 * 1024;
// Every payload is copied to each secondary producer: the answer must not be able to turn one
// record into thousands of posts.
constexpr size_t kMaxSecondaryProducers = 16;

// Result of a usable answer and of every failure (shared with registerWithAnalyticsBackend).
constexpr int kRegistrationOk = 1;
constexpr int kRegistrationFailed = -1;

// Fills `response` from the answer body (missing keys take the "missing" defaults of the
// answer format) and returns kRegistrationOk when the answer holds a non-empty producer URL,
// kRegistrationFailed otherwise (see the file comment).
int parseRegistrationAnswer(const std::string& body, registerationResponse_t& response);

}  // namespace VQRegistration
