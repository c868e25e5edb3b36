// MD5 digest (RFC 1321), used for hashed subscriber ids and the payload identifier.
//
// Threads: an MD5 object belongs to one thread at a time; md5() is reentrant.
// Promises: hexdigest() gives 32 lower-case hexadecimal digits once finalize() ran, the
// empty text before (the form that fills a caller's buffer writes nothing then and says so).
// finalize() acts once; later calls and later updates change nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class MD5 {
 public:
  MD5();
  explicit MD5(const std::string& text);  // digests and finalizes at once

  void update(const unsigned char* bytes, unsigned int length);
  void update(const char* bytes, unsigned int length);
  MD5& finalize();
  std::string hexdigest() const;
  // The same digits written into `hex` (no NUL), without a text of their own; false, writing
  // nothing, before finalize().
  static constexpr unsigned int kHexDigestLength = 32;
  bool hexdigest(char (&hex)[kHexDigestLength]) const;

 private:
  static constexpr unsigned int kBlockSize = 64;

  void transform(const uint8_t block[kBlockSize]);

  bool finalized_ = false;
  uint8_t buffer_[kBlockSize] = {};  // bytes not yet transformed
  uint64_t bitCount_ = 0;            // message length so far, in bits
  uint32_t state_[4];
  uint8_t digest_[16] = {};
};

std::ostream& operator<<(std::ostream& out, MD5 md5);

// 32 lower-case hexadecimal digits of the MD5 of text's bytes.
std::string md5(std::string text);
