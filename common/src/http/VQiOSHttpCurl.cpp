/*
 * Carries one request at a time from the object's fields to the blocking C transport functions and
 * turns the returned status into a state and a status text. Open stores method and URL, the
 * setters fill the header map, and Send or GetResponse then lends pointers into those texts to the
 * transport. Headers outlast a request and an Open, so a reused object sends them again.
 */
#include "VQiOSHttpCurl.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

#include "VQLogger.h"

namespace {

constexpr const char* kLogTag = "VQiOSHttpCurl";
constexpr const char* kContentTypeHeader = "Content-Type";
constexpr const char* kUserAgentHeader = "User-Agent";
constexpr const char* kPostMethod = "POST";
constexpr const char* kNoAnswerCode = "-1";
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;

// Atomic because the hook is shared by all objects, whose GETs may run on different threads while
// it is being set.
std::atomic<VQiOSHttpCurl::BeforeGetHook> gBeforeGetHook{nullptr};

}  // namespace

void VQiOSHttpCurl::setBeforeGetHook(BeforeGetHook hook) { gBeforeGetHook.store(hook); }

void VQiOSHttpCurl::Init() {}

int VQiOSHttpCurl::Open(std::string newMethod, const std::string& newUrl) {
  setState(VQHTTP_STATE_RESET);
  method = std::move(newMethod);
  url = newUrl;
  setState(VQHTTP_STATE_OPENED);
  return 1;
}

void VQiOSHttpCurl::SetMimeType(std::string type) { headers[kContentTypeHeader] = std::move(type); }

void VQiOSHttpCurl::SetRequestHeader(std::string name, std::string value) {
  headers[std::move(name)] = std::move(value);
}

bool VQiOSHttpCurl::SetCertificate(std::string&) {
  // No client certificates: the back end authenticates by customer id, not by TLS client auth.
  return false;
}

void VQiOSHttpCurl::SetUserAgent(std::string agent) { headers[kUserAgentHeader] = std::move(agent); }

void VQiOSHttpCurl::Send(std::string& body, std::string& responseCode) {
  // Leaves state and responseCode as they were, so after Open the state still reads OPENED.
  if (headers.empty()) return;
  // Only POST is carried by Send; quietly changing another method into a POST would send
  // something the caller did not ask for.
  if (method != kPostMethod || body.size() > static_cast<size_t>(INT_MAX) ||
      headers.size() > static_cast<size_t>(INT_MAX)) {
    setState(VQHTTP_STATE_FAILED);
    return;
  }
  const int count = static_cast<int>(headers.size());
  _HTTPHeaderVal* fields = GetHeaderFields();
  if (fields == nullptr) {
    setState(VQHTTP_STATE_FAILED);
    return;
  }
  const int status = c_sendCancellablePOSTRequest(url.c_str(), body.data(),
                                                  static_cast<int>(body.size()), fields, count,
                                                  cancelSwitch, totalTimeoutMs);
  // A 404 or 500 also completes a POST; callers tell success from failure by responseCode.
  if (status >= 1) {
    responseCode = std::to_string(status);
    setState(VQHTTP_STATE_COMPLETED);
  } else {
    setState(VQHTTP_STATE_FAILED);
  }
  ReleaseHeaderFields(fields, count);
}

void VQiOSHttpCurl::GetResponse(url_data* answer, std::string& responseCode, const char** mimeNE,
                                int mimeCount, std::string&, long long& maxSize) {
  VQLogger::d(kLogTag, "VQiOSHttpCurlVQiOSHttpCurl::GetResponse");
  const int count = headers.size() > static_cast<size_t>(INT_MAX) ? 0 : static_cast<int>(headers.size());
  _HTTPHeaderVal* fields = count > 0 ? GetHeaderFields() : nullptr;
  // Other threads aside, the hook and the transport run with the state at RESET; the outcome is
  // set once the call returns.
  setState(VQHTTP_STATE_RESET);
  int status = -1;
  if (answer != nullptr) {
    // Loaded once into a local, so the pointer tested for null is the one called even if the hook
    // changes meanwhile.
    if (const BeforeGetHook hook = gBeforeGetHook.load()) hook(url);
    status = c_sendCancellableSendRequest(url.c_str(), fields, fields != nullptr ? count : 0,
                                          mimeNE, mimeCount, &maxSize, &answer->data,
                                          &answer->size, cancelSwitch);
  }
  // With a null answer nothing is sent and status stays -1, giving FAILED and "-1". A 404 also
  // gives FAILED, but responseCode reads "404".
  setState(status >= kFirstSuccessStatus && status <= kLastSuccessStatus ? VQHTTP_STATE_COMPLETED
                                                                         : VQHTTP_STATE_FAILED);
  ReleaseHeaderFields(fields, count);
  responseCode = status >= 1 ? std::to_string(status) : std::string(kNoAnswerCode);
}

void VQiOSHttpCurl::Abort() {}

bool VQiOSHttpCurl::getEscapedKvps(std::map<std::string, std::string>& kvps) {
  // Values are replaced in place, so a second call would encode the "%" signs of the first: "a b"
  // becomes "a%20b", then "a%2520b".
  for (auto& entry : kvps) {
    const char* encoded = c_getURLEncodedStr(entry.second.c_str());
    entry.second = encoded != nullptr ? encoded : "";
  }
  return true;
}

_HTTPHeaderVal* VQiOSHttpCurl::GetHeaderFields() {
  if (headers.empty()) return nullptr;
  // Only the array is allocated; names and values stay owned by the map, so headers must not
  // change until the array is released.
  auto* fields = static_cast<_HTTPHeaderVal*>(std::malloc(sizeof(_HTTPHeaderVal) * headers.size()));
  if (fields == nullptr) return nullptr;
  size_t index = 0;
  for (const auto& header : headers) {
    fields[index].name = header.first.c_str();
    fields[index].value = header.second.c_str();
    ++index;
  }
  return fields;
}

// Frees the array alone, never the texts it points to; null is fine.
void VQiOSHttpCurl::ReleaseHeaderFields(_HTTPHeaderVal* fields, int) { std::free(fields); }

void VQiOSHttpCurl::cancelNetworkGetReqs() { c_cancelGetReqs(); }
