#include "MD5.h"

#include <cstring>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step left rotations, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), the additive constant of step i.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr unsigned int kLengthOffset = 56;  // where the bit count starts in the last block
constexpr uint8_t kClosingBit = 0x80;
constexpr int kBitsPerByte = 8;
constexpr char kHexDigits[] = "0123456789abcdef";

uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// The message word step i (0 to 63) of a block adds: i in round 0, then (5i + 1), (3i + 5)
// and 7i, modulo 16, in rounds 1, 2 and 3.
struct WordOrder {
  int word[64] = {};
  constexpr WordOrder() {
    for (int i = 0; i < 16; ++i) {
      word[i] = i;
      word[16 + i] = (5 * (16 + i) + 1) % 16;
      word[32 + i] = (3 * (32 + i) + 5) % 16;
      word[48 + i] = (7 * (48 + i)) % 16;
    }
  }
};
constexpr WordOrder kWordOrder;

// The 16 steps of one round, with its mixing function of b, c and d.
template <int Round, typename Mix>
inline void runRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t (&words)[16], Mix mix) {
  for (int i = 0; i < 16; ++i) {
    const int step = Round * 16 + i;
    const uint32_t sum = a + mix(b, c, d) + kSine[step] + words[kWordOrder.word[step]];
    const uint32_t rotated = rotateLeft(sum, kShift[Round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
}

}  // namespace

MD5::MD5() { std::memcpy(state_, kInitialState, sizeof state_); }

MD5::MD5(const std::string& text) : MD5() {
  // update takes 32-bit lengths; feed longer texts in pieces.
  constexpr size_t kPiece = 1u << 30;
  for (size_t offset = 0; offset < text.size(); offset += kPiece) {
    const size_t length = text.size() - offset < kPiece ? text.size() - offset : kPiece;
    update(text.data() + offset, static_cast<unsigned int>(length));
  }
  finalize();
}

void MD5::transform(const uint8_t block[kBlockSize]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // One loop per round, so that each has its mixing function and word order fixed and the
  // compiler can unroll it; one loop over all 64 steps chose them anew at every step.
  runRound<0>(a, b, c, d, words, [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); });
  runRound<1>(a, b, c, d, words, [](uint32_t x, uint32_t y, uint32_t z) { return (z & x) | (~z & y); });
  runRound<2>(a, b, c, d, words, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
  runRound<3>(a, b, c, d, words, [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); });
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5::update(const unsigned char* bytes, unsigned int length) {
  if (finalized_ || bytes == nullptr) return;
  unsigned int buffered = static_cast<unsigned int>((bitCount_ / kBitsPerByte) % kBlockSize);
  bitCount_ += static_cast<uint64_t>(length) * kBitsPerByte;
  unsigned int used = 0;
  if (buffered > 0) {
    const unsigned int room = kBlockSize - buffered;
    if (length < room) {
      std::memcpy(buffer_ + buffered, bytes, length);
      return;
    }
    std::memcpy(buffer_ + buffered, bytes, room);
    transform(buffer_);
    used = room;
  }
  for (; used + kBlockSize <= length; used += kBlockSize) transform(bytes + used);
  std::memcpy(buffer_, bytes + used, length - used);
}

void MD5::update(const char* bytes, unsigned int length) {
  update(reinterpret_cast<const unsigned char*>(bytes), length);
}

MD5& MD5::finalize() {
  if (finalized_) return *this;
  const uint64_t messageBits = bitCount_;
  uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(messageBits >> (8 * i));

  // Closing bit, zeros up to 56 bytes modulo 64, then the message length in bits.
  const unsigned int buffered = static_cast<unsigned int>((bitCount_ / kBitsPerByte) % kBlockSize);
  const unsigned int padding = buffered < kLengthOffset ? kLengthOffset - buffered : kBlockSize + kLengthOffset - buffered;
  uint8_t pad[kBlockSize] = {kClosingBit};
  update(pad, padding);
  update(lengthBytes, sizeof lengthBytes);

  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest_[i * 4 + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
  finalized_ = true;
  std::memset(buffer_, 0, sizeof buffer_);
  return *this;
}

bool MD5::hexdigest(char (&hex)[kHexDigestLength]) const {
  static_assert(sizeof digest_ * 2 == kHexDigestLength, "two digits per byte");
  if (!finalized_) return false;
  char* next = hex;
  for (uint8_t byte : digest_) {
    *next++ = kHexDigits[byte >> 4];
    *next++ = kHexDigits[byte & 0x0f];
  }
  return true;
}

std::string MD5::hexdigest() const {
  char hex[kHexDigestLength];
  if (!hexdigest(hex)) return std::string();
  return std::string(hex, sizeof hex);
}

std::ostream& operator<<(std::ostream& out, MD5 md5) { return out << md5.hexdigest(); }

std::string md5(std::string text) { return MD5(text).hexdigest(); }
