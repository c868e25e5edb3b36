// c_sendPOSTRequest, c_sendSendRequest and c_cancelGetReqs: the core's requests carried onto
// our HTTP session layer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BodyCollector.h"
#include "CancelToken.h"
#include "GetTaskRegistry.h"
#include "HttpSession.h"
#include "TransportLog.h"
#include "TransportSettings.h"
#include "VQTransport.h"

namespace {

using namespace vqtransport;

// Stands for every way a call ends without an HTTP answer: refused arguments, a failed or
// cancelled exchange, no memory, an exception. An answer such as 404 or 500 is returned as its own
// status.
constexpr int kNoAnswer = -1;

// A POST's answer body is of no use to the caller; it is read and dropped.
class DiscardingSink : public ResponseSink {
 public:
  bool onHead(const HttpHead&) override { return true; }
  bool onData(const char*, std::size_t) override { return true; }
};

// Copies the texts, skipping null entries; a null array or a count of zero or less gives an empty
// list.
std::vector<std::string> exemptTypesFrom(const char** mimeNE, int mimeCount) {
  std::vector<std::string> types;
  if (mimeNE == nullptr || mimeCount <= 0) return types;
  for (int i = 0; i < mimeCount; ++i) {
    if (mimeNE[i] != nullptr) types.emplace_back(mimeNE[i]);
  }
  return types;
}

int sendPost(const char* url, const char* body, int length, _HTTPHeaderVal* headers, int count,
             CancelToken* cancel, long totalTimeoutMs) {
  // A null body is fine with length 0. A negative length must stop here: the cast to size_t below
  // would turn -1 into the largest possible size.
  if (url == nullptr || length < 0 || (length > 0 && body == nullptr)) {
    transportLog(vqlog::kErrorLevel, "Could not do POST request for url %s %s", url != nullptr ? url : "(null)",
                 "invalid arguments");
    return kNoAnswer;
  }
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = url;
  request.headers = mergeHeaderFields(headers, count);
  request.body = body;
  request.bodyLength = static_cast<std::size_t>(length);
  request.cancelToken = cancel;
  request.totalTimeoutMs = totalTimeoutMs;
  DiscardingSink sink;
  // Passing false keeps the POST out of the GET registry, so c_cancelGetReqs leaves it running;
  // the caller's token can still end it.
  const HttpOutcome outcome = performRequest(request, sink, false);
  if (outcome.success) return outcome.status;
  transportLog(vqlog::kErrorLevel, "Could not do POST request for url %s %s", url, outcome.error.c_str());
  return kNoAnswer;
}

int sendGet(const char* url, _HTTPHeaderVal* headers, int count, const char** mimeNE,
            int mimeCount, long long* maxSize, char** body, long* length, CancelToken* cancel) {
  // The outputs are cleared before the arguments are checked, so each failure return leaves a null
  // body and length 0 behind.
  if (body != nullptr) *body = nullptr;
  if (length != nullptr) *length = 0;
  if (url == nullptr || body == nullptr || length == nullptr) {
    transportLog(vqlog::kErrorLevel, "Could not do SEND request for url %s %s", url != nullptr ? url : "(null)",
                 "invalid arguments");
    return kNoAnswer;
  }
  HttpRequest request;
  request.method = HttpMethod::Get;
  request.url = url;
  request.headers = mergeHeaderFields(headers, count);
  request.cancelToken = cancel;
  request.totalTimeoutMs = downloadTotalTimeoutMs();
  // maxSize works both ways: it brings the caller's limit in and, after a successful exchange
  // only, takes the announced length out.
  const long long limit = maxSize != nullptr ? *maxSize : 0;
  BodyCollector collector(limit, exemptTypesFrom(mimeNE, mimeCount), bodyCapBytes());
  // Passing true lists the GET in the registry, so it can be ended by c_cancelGetReqs as well as
  // by its own token.
  const HttpOutcome outcome = performRequest(request, collector, true);
  if (!outcome.success) {
    transportLog(vqlog::kErrorLevel, "Could not do SEND request for url %s %s", url, outcome.error.c_str());
    return kNoAnswer;
  }
  const std::string& content = collector.body();
  // An empty answer leaves the body null and the length 0 while the status is still returned, so a
  // null body alone does not mean failure.
  if (!content.empty()) {
    // The block comes from malloc because it is handed to C code. One byte more is taken for the
    // closing NUL, which the length does not count: a 5-byte body takes 6 bytes and reports 5.
    auto* copy = static_cast<char*>(std::malloc(content.size() + 1));
    if (copy == nullptr) {
      transportLog(vqlog::kErrorLevel, "Could not do SEND request for url %s %s", url, "out of memory");
      return kNoAnswer;
    }
    std::memcpy(copy, content.data(), content.size());
    copy[content.size()] = '\0';
    *body = copy;
    *length = static_cast<long>(content.size());
  }
  // Becomes -1 when the answer announced no length, even if a body was received.
  if (maxSize != nullptr) *maxSize = outcome.announcedLength;
  return outcome.status;
}

}  // namespace

// No exception may leave these functions: their callers are plain C.
extern "C" int c_sendPOSTRequest(const char* url, const char* body, int length,
                                 _HTTPHeaderVal* headers, int count) {
  // No token and a total limit of 0: only the connect and stall time-outs bound this request.
  return c_sendCancellablePOSTRequest(url, body, length, headers, count, nullptr, 0);
}

// Gives C callers a handle to a C++ token. Despite its name it also serves
// c_sendCancellableSendRequest.
struct VQPostCancel {
  CancelToken token;
};

// Returns null when creation fails. The send functions accept that null and then run without a
// token.
extern "C" VQPostCancel* c_createPostCancel(void) {
  try {
    return new VQPostCancel();
  } catch (...) {
    return nullptr;
  }
}

extern "C" void c_cancelPosts(VQPostCancel* cancel) {
  if (cancel != nullptr) cancel->token.cancel();
}

// The request holds a pointer to the token inside this object, so release it only after each call
// that was given it has returned. Null is allowed.
extern "C" void c_releasePostCancel(VQPostCancel* cancel) { delete cancel; }

extern "C" int c_sendCancellablePOSTRequest(const char* url, const char* body, int length,
                                            _HTTPHeaderVal* headers, int count,
                                            VQPostCancel* cancel, long totalTimeoutMs) {
  try {
    return sendPost(url, body, length, headers, count,
                    cancel != nullptr ? &cancel->token : nullptr, totalTimeoutMs);
  } catch (...) {
    transportLog(vqlog::kErrorLevel, "Could not do POST request for url %s %s", url != nullptr ? url : "(null)",
                 "internal error");
    return kNoAnswer;
  }
}

extern "C" int c_sendSendRequest(const char* url, _HTTPHeaderVal* headers, int count,
                                 const char** mimeNE, int mimeCount, long long* maxSize,
                                 char** body, long* length) {
  return c_sendCancellableSendRequest(url, headers, count, mimeNE, mimeCount, maxSize, body,
                                      length, nullptr);
}

extern "C" int c_sendCancellableSendRequest(const char* url, _HTTPHeaderVal* headers, int count,
                                            const char** mimeNE, int mimeCount,
                                            long long* maxSize, char** body, long* length,
                                            VQPostCancel* cancel) {
  try {
    return sendGet(url, headers, count, mimeNE, mimeCount, maxSize, body, length,
                   cancel != nullptr ? &cancel->token : nullptr);
  } catch (...) {
    // sendGet clears *body before anything in it can throw, so a non-null pointer here is its own
    // malloc block and not a value the caller left there.
    if (body != nullptr && *body != nullptr) {
      std::free(*body);
      *body = nullptr;
    }
    if (length != nullptr) *length = 0;
    transportLog(vqlog::kErrorLevel, "Could not do SEND request for url %s %s", url != nullptr ? url : "(null)",
                 "internal error");
    return kNoAnswer;
  }
}

// Reaches the GETs of this file, which run as cancellable, and not its POSTs.
extern "C" void c_cancelGetReqs(void) { GetTaskRegistry::cancelAll(); }
