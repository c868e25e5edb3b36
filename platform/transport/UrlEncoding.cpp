// c_getURLEncodedStr: percent-encoding of query values.
#include <string>

#include "VQTransport.h"

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" const char* c_getURLEncodedStr(const char* text) {
  if (text == nullptr) return nullptr;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // Valid until the next call on the same thread; callers copy it at once.
  thread_local std::string encoded;
  try {
    encoded.clear();
    for (const char* p = text; *p != '\0'; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (isUnreserved(c)) {
        encoded.push_back(static_cast<char>(c));
      } else {
        encoded.push_back('%');
        encoded.push_back(kHexDigits[c >> 4]);
        encoded.push_back(kHexDigits[c & 0x0F]);
      }
    }
  } catch (...) {
    return nullptr;  // out of memory: no text rather than a cut one
  }
  return encoded.c_str();
}
