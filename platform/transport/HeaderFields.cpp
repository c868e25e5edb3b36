#include "HeaderFields.h"

#include <strings.h>

#include <cstring>

#include "TransportLog.h"

namespace vqtransport {
namespace {

bool isTokenCharacter(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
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

}  // namespace

HeaderFieldList mergeHeaderFields(const _HTTPHeaderVal* headers, int count) {
  HeaderFieldList fields;
  if (headers == nullptr || count <= 0) return fields;
  for (int i = 0; i < count; ++i) {
    const char* name = headers[i].name;
    const char* value = headers[i].value != nullptr ? headers[i].value : "";
    if (!isValidName(name) || !isValidValue(value)) {
      transportLog("Dropping request header with an invalid name or value: %s",
                   isValidName(name) ? name : "(invalid name)");
      continue;
    }
    bool replaced = false;
    for (auto& field : fields) {
      if (strcasecmp(field.first.c_str(), name) == 0) {
        field.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) fields.emplace_back(name, value);
  }
  return fields;
}

}  // namespace vqtransport
