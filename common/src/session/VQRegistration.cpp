/*
 * Sends one session's registration as a blocking GET and turns the back end's answer into a result
 * code. The request checks itself and builds its URL, then one transport object, set up once,
 * carries the attempts until one completes. The answer text goes to parseRegistrationAnswer, which
 * fills the caller's record. An exception on the way comes back as kRegistrationFailed.
 */
#include "VQRegistration.h"

#include <cstdlib>
#include <string>

#include "VQLogger.h"
#include "VQiOSHttpCurl.h"

namespace VQRegistration {
namespace {

constexpr const char* kLogTag = "VQRegistration";
constexpr const char* kJsonType = "application/json";
constexpr const char* kStatusOk = "200";

// Frees the transport's answer buffer on every path.
struct AnswerBuffer {
  url_data data{};
  AnswerBuffer() { reset(); }
  ~AnswerBuffer() { std::free(data.data); }
  // Run before an attempt, this drops what a failed attempt left, so its bytes are neither leaked
  // nor parsed. From the constructor it frees a null pointer, which does nothing.
  void reset() {
    std::free(data.data);
    data.data = nullptr;
    data.size = 0;
  }
  std::string text() const {
    if (data.data == nullptr || data.size <= 0) return std::string();
    return std::string(data.data, static_cast<size_t>(data.size));
  }
};

}  // namespace

int registerWithAnalyticsBackend(registerationRequestInfo& request,
                                 registerationResponse_t* response,
                                 const std::function<bool()>& cancelled,
                                 VQPostCancel* cancelSwitch) {
  try {
    if (response == nullptr || !request.IsValidRequest()) return kRegistrationFailed;
    std::string url;
    request.getRequestStr(url);

    VQiOSHttpCurl http;
    http.SetCancelSwitch(cancelSwitch);
    http.Init();
    http.Open("GET", url);
    http.SetRequestHeader("Accept", kJsonType);
    http.SetRequestHeader("Content-Type", kJsonType);
    http.SetRequestHeader("charsets", "utf-8");
    http.SetUserAgent(request.userAgent);

    AnswerBuffer answer;
    std::string status;
    for (int attempt = 0; attempt < kRegistrationAttempts; ++attempt) {
      if (cancelled && cancelled()) return kRegistrationFailed;
      answer.reset();
      std::string contentType;
      // The limit keeps a hostile or broken back end from filling memory; an answer is small.
      long long maxSize = static_cast<long long>(kMaxRegistrationAnswerBytes);
      http.GetResponse(&answer.data, status, nullptr, 0, contentType, maxSize);
      if (http.State() == VQHTTP_STATE_COMPLETED) break;
    }
    // Judged after the loop, so a completed exchange with another status is not retried. If no
    // attempt set a status, the text is still empty and fails here too.
    if (status != kStatusOk) return kRegistrationFailed;
    VQLogger::d(kLogTag, "Registration Passed");
    return parseRegistrationAnswer(answer.text(), *response);
  } catch (...) {
    // Nothing here may end the worker's pass without a completion.
    return kRegistrationFailed;
  }
}

}  // namespace VQRegistration
