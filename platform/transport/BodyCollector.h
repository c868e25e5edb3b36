// Receives the body of one GET and enforces what may be kept of it.
//
// Size-limited mode (a limit of 1 or more): on the head, an answer whose type is one of the
// exempt MIME types is let through; otherwise an answer announcing more than the limit is
// refused (the GET then fails as "no answer"), and one announcing a length gets its buffer
// prepared at that size. Bytes beyond the announced length are cut off ("Invalid content
// length field" in the log) and the GET still succeeds with what came before. The head is
// logged as "ContentLen <n>, Mime <type> ".
// Every mode: the kept bytes never exceed the hard cap (TransportSettings::bodyCapBytes), nor,
// for a limited non-exempt answer, the limit, also when no length was announced (chunked
// answers); past that the GET fails. The buffer is never sized from an announced length beyond
// what may be kept.
//
// Threads: used by the one thread that performs the GET.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HttpSession.h"

namespace vqtransport {

class BodyCollector : public ResponseSink {
 public:
  // limit below 1: no size limit (only the hard cap).
  BodyCollector(long long limit, std::vector<std::string> exemptTypes, std::int64_t hardCap);

  bool onHead(const HttpHead& head) override;
  bool onData(const char* data, std::size_t length) override;
  std::string refusal() const override { return refusal_; }

  const std::string& body() const { return content_; }

 private:
  bool isExempt(const std::string& contentType) const;

  const bool sizeLimited_;
  const long long limit_;
  const std::vector<std::string> exemptTypes_;
  const std::int64_t hardCap_;
  long long keepCap_;
  long long announced_ = -1;
  bool invalidContent_ = false;
  std::string content_;
  std::string refusal_;
};

}  // namespace vqtransport
