// The core's one HTTP client: hands each request to the transport functions (VQTransport.h).
//
// Threads: one thread at a time per object (the postman's sending thread, the registrar
// thread); cancelNetworkGetReqs may be called from any thread and ends the GETs of all
// objects, which then see state 5 and "-1".
//
// Headers live in a map ordered by name (byte-wise, case-sensitive); setting a name again
// replaces its value. No connection or cookie state belongs to the object.
//
// Send (POST): does nothing at all while no header is set. A status of 1 or more sets
// responseCode to its decimal text and the state to 4; no answer sets the state to 5 and
// leaves responseCode as it was.
// GetResponse (GET): state 4 for 200-299, else 5; responseCode is the status text or "-1".
// `maxSize` is the size limit on entry (below 1: none) and the announced length on return
// when an answer came (-1: none announced); answers of a type in mimeNE skip the limit. The
// body lands in `answer` (malloc'ed, NUL-terminated, owned by the caller, who frees it); the
// transport clears `answer` first. `text` is left unchanged.
// Cancel switch: both requests run with the switch given to SetCancelSwitch, so its owner can
// end them, also one that has not begun yet (a GET stays cancellable by cancelNetworkGetReqs).
#pragma once

#include <map>
#include <string>

#include "VQHttp.h"

class VQiOSHttpCurl : public VQHttp {
 public:
  VQiOSHttpCurl() = default;
  ~VQiOSHttpCurl() override = default;

  void Init() override;
  int Open(std::string method, const std::string& url) override;
  void SetMimeType(std::string type) override;
  void SetRequestHeader(std::string name, std::string value) override;
  bool SetCertificate(std::string& certificate) override;
  void SetUserAgent(std::string agent) override;
  void Send(std::string& body, std::string& responseCode) override;
  void GetResponse(url_data* answer, std::string& responseCode, const char** mimeNE,
                   int mimeCount, std::string& text, long long& maxSize) override;
  void Abort() override;
  bool getEscapedKvps(std::map<std::string, std::string>& kvps) override;

  // One entry per header in name order, pointing into this object's own texts (valid until
  // the headers change); null when there is none. Release with ReleaseHeaderFields.
  _HTTPHeaderVal* GetHeaderFields();
  static void ReleaseHeaderFields(_HTTPHeaderVal* fields, int count);
  // Cancels every GET running in the process.
  static void cancelNetworkGetReqs();
  // Send and GetResponse run with this cancel switch (not owned; null: none).
  void SetCancelSwitch(VQPostCancel* cancel) { cancelSwitch = cancel; }
  // Send gives up on a post that has not ended within this many milliseconds (0: no limit
  // beyond the transport's connect and stall time-outs).
  void SetTotalTimeoutMs(long milliseconds) { totalTimeoutMs = milliseconds; }

  // Test hook: called with the URL on the calling thread just before each GET goes to the
  // transport (null: none). Not for the library's own use.
  using BeforeGetHook = void (*)(const std::string& url);
  static void setBeforeGetHook(BeforeGetHook hook);

 private:
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  VQPostCancel* cancelSwitch = nullptr;
  long totalTimeoutMs = 0;
};
