// The plain functions through which the core reaches the network, and the two plain
// structures they exchange with the core's HTTP client (VQiOSHttpCurl).
//
// The platform layer's transport implements them (over libcurl); the core only declares them
// here, so it never includes a platform header.
//
// Threads: every function may be called from any thread. c_sendPOSTRequest and
// c_sendSendRequest block the calling thread until the exchange ends; every wait is bounded
// by the transport's connect and stall time-outs, and every GET by its total time limit as
// well (a minute by default), however steadily its bytes move. c_cancelGetReqs may be called
// from any thread and ends every GET that is running at that moment (they return -1
// promptly); it never stops a POST.
//
// Failure: no function throws. "No answer" (no connection, time-out, cancellation, an answer
// too large to keep) is reported as -1.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One request header. A later pair with the same name replaces an earlier one.
typedef struct _HTTPHeaderVal {
  const char* name;
  const char* value;
} _HTTPHeaderVal;

// The answer buffer of a GET: `data` is the body followed by one NUL byte (allocated with
// malloc by the transport; the caller releases it with free), or null when no body came;
// `size` is the number of body bytes.
typedef struct url_data {
  long size;
  char* data;
} url_data;

// Percent-encodes every byte outside the RFC 3986 unreserved set (A-Z a-z 0-9 - . _ ~), so a
// value can never add or change query parameters. Null for a null text. The result belongs to
// the transport and stays valid until the next call on the same thread; copy it at once.
const char* c_getURLEncodedStr(const char* text);

// POSTs `length` bytes of `body` with the headers. Returns the HTTP status of the answer (any
// status, 4xx and 5xx included), or -1 when no answer came.
int c_sendPOSTRequest(const char* url, const char* body, int length, _HTTPHeaderVal* headers,
                      int count);

// GETs url with the headers. `*maxSize` is the size limit on entry (below 1: none), and, when
// an answer came, the length it announced on return (-1 when none). Answers of a MIME type
// listed in mimeNE (mimeCount entries, or null) are exempt from the limit; every answer is
// still bounded by the transport's hard cap. `*body` and `*length` receive a malloc'ed,
// NUL-terminated copy of the body (null and 0 when no body came or no answer). Returns the
// HTTP status, or -1 when no answer came (then `*maxSize` is left as it was).
int c_sendSendRequest(const char* url, _HTTPHeaderVal* headers, int count, const char** mimeNE,
                      int mimeCount, long long* maxSize, char** body, long* length);

// Cancels every GET running in the process.
void c_cancelGetReqs(void);

// A cancel switch that its owner passes to its own requests: the postman's posts, whose
// shutdown must not wait on a post beyond its bound, and one session's registration and
// playlist GETs, which a newer session start ends even when they had not begun yet.
// c_cancelPosts ends every request running with the switch promptly (-1) and makes every later
// one return -1 at once without sending. It never touches a request without the switch, and
// c_cancelGetReqs never touches a POST (it still ends a GET made with a switch).
typedef struct VQPostCancel VQPostCancel;
VQPostCancel* c_createPostCancel(void);
void c_cancelPosts(VQPostCancel* cancel);
// Only once no request uses the switch any more.
void c_releasePostCancel(VQPostCancel* cancel);
// c_sendPOSTRequest with the caller's cancel switch (null: none) and a total time limit for the
// whole exchange (0 or less: none beyond the connect and stall time-outs).
int c_sendCancellablePOSTRequest(const char* url, const char* body, int length,
                                 _HTTPHeaderVal* headers, int count, VQPostCancel* cancel,
                                 long totalTimeoutMs);
// c_sendSendRequest with the caller's cancel switch (null: none).
int c_sendCancellableSendRequest(const char* url, _HTTPHeaderVal* headers, int count,
                                 const char** mimeNE, int mimeCount, long long* maxSize,
                                 char** body, long* length, VQPostCancel* cancel);

#ifdef __cplusplus
}
#endif
