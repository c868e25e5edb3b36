#include "HttpSession.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "CurlLifetime.h"
#include "CurlThreadHandle.h"
#include "GetTaskRegistry.h"
#include "TransportSettings.h"

namespace vqtransport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAllowedProtocols = "http,https";
// Upper bound of one wait for socket activity; cancellation wakes the wait at once anyway.
constexpr long kMaxPollSliceMs = 1000;
// A total limit beyond a day is no limit in practice; capping it keeps the deadline's
// arithmetic far from overflow.
constexpr long long kLongestTotalLimitMs = 24LL * 60 * 60 * 1000;
constexpr long kVerifyHostName = 2;
constexpr int kFirstFinalStatus = 200;
constexpr int kFirstInformationalStatus = 100;
constexpr int kFirstRedirectStatus = 300;
constexpr int kFirstClientErrorStatus = 400;

// libcurl follows every 3xx answer that names a Location (304, 305 and unassigned codes
// included), so each of them is a head on the way, not the final one.
bool isFollowedRedirect(long status) {
  return status >= kFirstRedirectStatus && status < kFirstClientErrorStatus;
}

bool startsWithIgnoringCase(const char* text, std::size_t length, const char* prefix) {
  const std::size_t prefixLength = std::strlen(prefix);
  return length >= prefixLength && strncasecmp(text, prefix, prefixLength) == 0;
}

// Per-request state that libcurl's callbacks see; lives on the calling thread's stack.
struct Transfer {
  CURL* easy;
  ResponseSink& sink;
  bool headDelivered = false;
  bool sawLocation = false;
  bool sinkRefused = false;
  // libcurl sends a request again, on a fresh connection, when a reused one closed without a
  // byte of answer. The server may well have taken the first copy, so a POST is never sent a
  // second time from one call: the caller decides whether to try again.
  bool refuseResend = false;
  int requestsPrepared = 0;
  bool answerSeen = false;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastUploaded = 0;
  curl_off_t lastDownloaded = 0;

  Transfer(CURL* handle, ResponseSink& receiver) : easy(handle), sink(receiver) {}

  bool deliverHead() {
    headDelivered = true;
    HttpHead head;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    head.announcedLength = static_cast<long long>(announced);
    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) head.contentType = type;
    if (!sink.onHead(head)) {
      sinkRefused = true;
      return false;
    }
    return true;
  }
};

int onRequestReady(void* context, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(context);
  // A second request of the same call with no answer byte in between is libcurl's resend;
  // after an answer (a followed redirect) the next request is a new one.
  if (transfer.refuseResend && transfer.requestsPrepared > 0 && !transfer.answerSeen) {
    return CURL_PREREQFUNC_ABORT;
  }
  ++transfer.requestsPrepared;
  transfer.answerSeen = false;
  return CURL_PREREQFUNC_OK;
}

size_t onHeaderLine(char* line, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  transfer.answerSeen = true;
  transfer.lastActivity = Clock::now();
  if (startsWithIgnoringCase(line, length, "HTTP/")) {
    transfer.sawLocation = false;
  } else if (startsWithIgnoringCase(line, length, "Location:")) {
    transfer.sawLocation = true;
  } else if (!transfer.headDelivered && (length == 2 || length == 1) &&
             (line[0] == '\r' || line[0] == '\n')) {
    // The end of one answer's head: interim and followed answers are not the final head.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status >= kFirstInformationalStatus && status < kFirstFinalStatus;
    if (!interim && !(isFollowedRedirect(status) && transfer.sawLocation)) {
      if (!transfer.deliverHead()) return 0;
    }
  }
  return length;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  transfer.lastActivity = Clock::now();
  transfer.answerSeen = true;
  if (!transfer.headDelivered && !transfer.deliverHead()) return 0;
  if (!transfer.sink.onData(data, length)) {
    transfer.sinkRefused = true;
    return 0;
  }
  return length;
}

int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
    transfer.lastDownloaded = downloaded;
    transfer.lastUploaded = uploaded;
    transfer.lastActivity = Clock::now();
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool buildHeaderList(const HeaderFieldList& fields, HeaderList& list) {
  bool hasExpect = false;
  for (const auto& field : fields) {
    if (strcasecmp(field.first.c_str(), "Expect") == 0) hasExpect = true;
    // "Name;" is libcurl's way of sending a field with an empty value.
    const std::string line =
        field.second.empty() ? field.first + ";" : field.first + ": " + field.second;
    if (!appendHeader(list, line)) return false;
  }
  // libcurl would otherwise announce larger bodies with "Expect: 100-continue" and wait a
  // round trip before sending them.
  return hasExpect || appendHeader(list, "Expect:");
}

bool configure(CURL* easy, const HttpRequest& request, Transfer& transfer, curl_slist* headers,
               char* errorBuffer) {
  curl_easy_reset(easy);
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, kVerifyHostName) == CURLE_OK;
  // An explicit CA file replaces the system's authorities (libcurl copies the text).
  const std::string authorities = caFile();
  if (!authorities.empty()) {
    ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs()) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyBytes) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestReady) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer) == CURLE_OK;
  if (request.method == HttpMethod::Post) {
    transfer.refuseResend = true;
    static const char kEmptyBody[] = "";
    ok = ok && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.bodyLength)) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                                request.body != nullptr ? request.body : kEmptyBody) == CURLE_OK;
  } else {
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  return ok;
}

enum class DriveFailure { None, Cancelled, Other };

// Drives the transfer until it ends, is cancelled, stalls or runs past its total limit.
// Returns the libcurl result when it ended, otherwise sets `failure` and its text.
std::optional<CURLcode> drive(CURLM* multi, Transfer& transfer, const RunningGet& request,
                              long long totalTimeoutMs, DriveFailure& failure, std::string& text) {
  const auto stall = std::chrono::milliseconds(stallTimeoutMs());
  const auto start = Clock::now();
  const bool limited = totalTimeoutMs > 0;
  const long long limitMs = limited ? std::min(totalTimeoutMs, kLongestTotalLimitMs) : 0;
  const auto deadline = start + std::chrono::milliseconds(limitMs);
  transfer.lastActivity = start;
  while (true) {
    if (request.cancelled()) {
      failure = DriveFailure::Cancelled;
      text = "cancelled";
      return std::nullopt;
    }
    int running = 0;
    CURLMcode step = curl_multi_perform(multi, &running);
    if (step != CURLM_OK) {
      failure = DriveFailure::Other;
      text = curl_multi_strerror(step);
      return std::nullopt;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    const auto now = Clock::now();
    const auto idle = now - transfer.lastActivity;
    if (idle >= stall) {
      failure = DriveFailure::Other;
      text = "timed out: no data moved for " + std::to_string(stall.count()) + " ms";
      return std::nullopt;
    }
    if (limited && now >= deadline) {
      failure = DriveFailure::Other;
      text = "timed out: not done within " + std::to_string(limitMs) + " ms";
      return std::nullopt;
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    long long waitMs = std::min<long long>(duration_cast<milliseconds>(stall - idle).count(),
                                           kMaxPollSliceMs);
    if (limited) {
      waitMs = std::min<long long>(waitMs, duration_cast<milliseconds>(deadline - now).count());
    }
    step = curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, waitMs)),
                           nullptr);
    if (step != CURLM_OK) {
      failure = DriveFailure::Other;
      text = curl_multi_strerror(step);
      return std::nullopt;
    }
  }
}

}  // namespace

HttpOutcome performRequest(const HttpRequest& request, ResponseSink& sink, bool cancellable) {
  HttpOutcome outcome;
  CurlThreadHandle& handle = curlHandleOfThisThread();
  if (!handle.valid()) {
    outcome.error = "libcurl handles unavailable";
    return outcome;
  }
  HeaderList headers;
  if (!buildHeaderList(request.headers, headers)) {
    outcome.error = "out of memory building the header list";
    return outcome;
  }
  Transfer transfer(handle.easy, sink);
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  if (!configure(handle.easy, request, transfer, headers.get(), errorBuffer)) {
    outcome.error = "request could not be set up";
    curl_easy_reset(handle.easy);
    return outcome;
  }

  CURLM* multi = handle.multi;
  RunningGet running([multi] { curl_multi_wakeup(multi); });
  const AdmittedRequest admission(running);
  if (!admission.admitted()) {
    outcome.cancelled = true;
    outcome.error = "cancelled: the transport has stopped";
    curl_easy_reset(handle.easy);
    return outcome;
  }
  std::optional<ScopedGetRegistration> registration;
  if (cancellable) registration.emplace(running);
  std::optional<ScopedTokenAttachment> attachment;
  if (request.cancelToken != nullptr) attachment.emplace(*request.cancelToken, running);

  std::optional<CURLcode> result;
  DriveFailure failure = DriveFailure::None;
  std::string failureText;
  if (curl_multi_add_handle(multi, handle.easy) != CURLM_OK) {
    failure = DriveFailure::Other;
    failureText = "request could not be started";
  } else {
    result = drive(multi, transfer, running, request.totalTimeoutMs, failure, failureText);
    curl_multi_remove_handle(multi, handle.easy);
  }
  attachment.reset();
  registration.reset();

  if (result && *result == CURLE_OK && !transfer.headDelivered && !transfer.deliverHead()) {
    result = CURLE_WRITE_ERROR;
  }
  if (result && *result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(handle.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    outcome.success = true;
    outcome.status = static_cast<int>(status);
    outcome.announcedLength = static_cast<long long>(announced);
  } else if (result) {
    if (transfer.sinkRefused) {
      outcome.error = sink.refusal();
    } else {
      outcome.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(*result);
    }
  } else {
    outcome.cancelled = failure == DriveFailure::Cancelled;
    outcome.error = failureText;
  }
  // The next request sets everything again; clearing now drops the pointers into this frame.
  curl_easy_reset(handle.easy);
  return outcome;
}

}  // namespace vqtransport
