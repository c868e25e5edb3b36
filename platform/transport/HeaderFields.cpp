/*
 * Folds header pairs one by one into a list that holds each name once, whatever its case. Both
 * overloads feed the same helper, which checks a pair before looking for an earlier match, so a
 * rejected pair leaves the earlier value standing.
 */
#include "HeaderFields.h"

#include <strings.h>

#include <cstring>

#include "TransportLog.h"
#include "VQTransport.h"

namespace vqtransport {
namespace {

bool isTokenCharacter(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the terminating NUL, hence the extra test.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isValidName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!isTokenCharacter(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool isValidValue(const char* value) {
  return std::strpbrk(value, "\r\n") == nullptr;
}

void mergeHeaderField(HeaderFieldList& fields, const char* name, const char* value) {
  if (value == nullptr) value = "";
  if (!isValidName(name) || !isValidValue(value)) {
    transportLog(vqlog::kWarningLevel, "Dropping request header with an invalid name or value: %s",
                 isValidName(name) ? name : "(invalid name)");
    return;
  }
  for (auto& field : fields) {
    if (strcasecmp(field.first.c_str(), name) == 0) {
      // The first spelling stays too: "Accept: a", then "accept: b", gives "Accept: b".
      field.second = value;
      return;
    }
  }
  fields.emplace_back(name, value);
}

}  // namespace

HeaderFieldList mergeHeaderFields(const _HTTPHeaderVal* headers, int count) {
  HeaderFieldList fields;
  if (headers == nullptr || count <= 0) return fields;
  for (int i = 0; i < count; ++i) mergeHeaderField(fields, headers[i].name, headers[i].value);
  return fields;
}

HeaderFieldList mergeHeaderFields(const HeaderFieldList& pairs) {
  HeaderFieldList fields;
  for (const auto& pair : pairs) mergeHeaderField(fields, pair.first.c_str(), pair.second.c_str());
  return fields;
}

}  // namespace vqtransport
