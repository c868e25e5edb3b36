// The core's HTTP client interface: one object per request (open, request headers, one send
// or get-response, read the state and the status text, delete).
//
// Threads: an object is used by one thread at a time; several objects may run requests at the
// same time on different threads. Every request call blocks until the transport has an outcome.
// The only implementation is VQiOSHttpCurl (over the transport functions of VQTransport.h).
#pragma once

#include <map>
#include <string>

#include "VQTransport.h"

enum VQHttpState {
  VQHTTP_STATE_RESET = 0,
  VQHTTP_STATE_OPENED = 1,
  VQHTTP_STATE_COMPLETED = 4,  // an answer arrived (for GetResponse: with a 2xx status)
  VQHTTP_STATE_FAILED = 5,     // no answer (for GetResponse: also any non-2xx status)
};

class VQHttp {
 public:
  virtual ~VQHttp() = default;

  virtual void Init() = 0;
  // Returns 1 once the request is opened.
  virtual int Open(std::string method, const std::string& url) = 0;
  virtual void SetMimeType(std::string type) = 0;
  virtual void SetRequestHeader(std::string name, std::string value) = 0;
  // Returns false: client certificates are not supported.
  virtual bool SetCertificate(std::string& certificate) = 0;
  virtual void SetUserAgent(std::string agent) = 0;
  // POST. Any HTTP status counts as an answer (state 4, responseCode its decimal text); no
  // answer gives state 5 and leaves responseCode unchanged.
  virtual void Send(std::string& body, std::string& responseCode) = 0;
  // GET. Only 200-299 counts as completed (state 4); responseCode is the status text, "-1"
  // when no answer came. See VQiOSHttpCurl.h for the size limit and the answer buffer.
  virtual void GetResponse(url_data* answer, std::string& responseCode, const char** mimeNE,
                           int mimeCount, std::string& text, long long& maxSize) = 0;
  virtual void Abort() = 0;
  virtual VQHttpState State() { return state; }
  virtual void setState(VQHttpState newState) { state = newState; }
  // Replaces every value with its percent-encoded form; keys stay. Returns true.
  virtual bool getEscapedKvps(std::map<std::string, std::string>& kvps) = 0;

 protected:
  VQHttpState state = VQHTTP_STATE_RESET;
};
