/*
 * Gathers an answer's body in memory under two bounds: a size limit that exempt media types
 * escape, and a hard cap that applies to them too. onHead has to run before onData, because it
 * records the announced length and chooses the bound that the data is checked against. When either
 * returns false, the reason is in refusal_.
 */
#include "BodyCollector.h"

#include <strings.h>

#include <algorithm>

#include "TransportLog.h"

namespace vqtransport {
namespace {

// "type/subtype; charset=x" -> "type/subtype"
std::string mediaTypeOf(const std::string& contentType) {
  // Without a semicolon, find gives npos and substr takes the whole string.
  const std::size_t end = contentType.find(';');
  std::string type = contentType.substr(0, end);
  const std::size_t last = type.find_last_not_of(" \t");
  type.erase(last == std::string::npos ? 0 : last + 1);
  const std::size_t first = type.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : type.substr(first);
}

}  // namespace

// A limit below 1 switches off the limit, its exemptions and the announced-length check in onData;
// the hard cap still holds.
BodyCollector::BodyCollector(long long limit, std::vector<std::string> exemptTypes,
                             std::int64_t hardCap)
    : sizeLimited_(limit >= 1),
      limit_(limit),
      exemptTypes_(std::move(exemptTypes)),
      hardCap_(hardCap),
      keepCap_(hardCap) {}

bool BodyCollector::isExempt(const std::string& contentType) const {
  if (contentType.empty()) return false;
  const std::string mediaType = mediaTypeOf(contentType);
  for (const std::string& exempt : exemptTypes_) {
    // Compares the whole header value, so an entry that itself carries parameters can match.
    if (exempt == contentType) return true;
    // MIME types ignore case and may carry parameters such as a charset.
    if (!mediaType.empty() && strcasecmp(exempt.c_str(), mediaType.c_str()) == 0) return true;
  }
  return false;
}

bool BodyCollector::onHead(const HttpHead& head) {
  announced_ = head.announcedLength;
  keepCap_ = hardCap_;
  if (sizeLimited_) {
    transportLog(vqlog::kDebugLevel, "ContentLen %lld, Mime %s ", announced_,
                 head.contentType.empty() ? "(null)" : head.contentType.c_str());
    if (!isExempt(head.contentType)) {
      if (announced_ > limit_) {
        refusal_ = "answer announces " + std::to_string(announced_) + " bytes, above the limit of " +
                   std::to_string(limit_);
        return false;
      }
      keepCap_ = std::min<long long>(limit_, hardCap_);
    }
  }
  // Catches what the limit let through: with limit 1000 and hard cap 500, an announced 800 passes
  // the first check and is refused here.
  if (announced_ > keepCap_) {
    refusal_ = "answer announces " + std::to_string(announced_) + " bytes, above the cap of " +
               std::to_string(keepCap_);
    return false;
  }
  // Reserving after the checks keeps an announced length from allocating more than keepCap_.
  if (announced_ > 0) content_.reserve(static_cast<std::size_t>(announced_));
  return true;
}

bool BodyCollector::onData(const char* data, std::size_t length) {
  // Once the body has overrun its announced length, later chunks are dropped but still reported as
  // accepted.
  if (invalidContent_) return true;
  const long long kept = static_cast<long long>(content_.size());
  long long accepted = static_cast<long long>(length);
  if (sizeLimited_ && announced_ != -1 && kept + accepted > announced_) {
    transportLog(vqlog::kWarningLevel, "Invalid content length field");
    invalidContent_ = true;
    // Keeps just the part that was announced: with 10 announced, 8 kept and a chunk of 5, accepted
    // becomes 2.
    accepted = announced_ - kept;
  }
  // A chunk that would cross the bound is refused whole; content_ keeps the earlier chunks.
  if (kept + accepted > keepCap_) {
    refusal_ = "answer exceeds " + std::to_string(keepCap_) + " bytes";
    return false;
  }
  content_.append(data, static_cast<std::size_t>(accepted));
  return true;
}

}  // namespace vqtransport
