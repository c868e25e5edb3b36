/*
 * Checks the md5() function and the MD5 class against known digests and against each other. The
 * reference table feeds a parameterized suite that takes each text through both interfaces. The
 * other tests cover the class's life cycle, which is update() any number of times, then
 * finalize(), then hexdigest(), and compare input fed in pieces with input digested in one go.
 * Embedded NUL bytes, bytes above 0x7f and streaming are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>

#include "MD5.h"

namespace {

struct DigestCase {
  const char* text;
  const char* digest;
};
// GoogleTest finds this by argument-dependent lookup and shows the text as the parameter; without
// it a failure would list the struct's raw bytes.
void PrintTo(const DigestCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

// The test suite of RFC 1321, appendix A.5.
const DigestCase kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Rfc1321Suite : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Rfc1321Suite, DigestMatchesReferenceValue) {
  EXPECT_EQ(md5(GetParam().text), GetParam().digest);
  // hexdigest() is read with no finalize() call, so the constructor that takes a text must already
  // complete the digest.
  EXPECT_EQ(MD5(GetParam().text).hexdigest(), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Md5, Rfc1321Suite, ::testing::ValuesIn(kRfc1321Suite));

TEST(Md5, UnevenPiecesGiveTheSameDigestAsOneUpdate) {
  // Lengths around the 64-byte block and the 56-byte padding boundary.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 26));
    MD5 pieces;
    size_t offset = 0;
    for (size_t step = 1; offset < text.size(); ++step) {
      // Piece sizes run from 1 to 23, so a piece is never empty and the loop always moves on. For
      // length 55 the pieces are 8, 15, 22, 6 and then 4, where min() cuts the 13 that step 5 asks
      // for.
      const size_t take = std::min(step * 7 % 23 + 1, text.size() - offset);
      pieces.update(text.data() + offset, static_cast<unsigned int>(take));
      offset += take;
    }
    EXPECT_EQ(pieces.finalize().hexdigest(), md5(text)) << "length " << length;
  }
}

TEST(Md5, BytesAfterANulAreDigestedToo) {
  // The explicit length keeps the NUL and the b; the constructor from a plain C string would stop
  // after the a.
  const std::string withNul("a\0b", 3);
  EXPECT_NE(md5(withNul), md5("a"));
  EXPECT_EQ(md5(withNul), "70350f6027bce3713f6b76473084309b");
}

TEST(Md5, HexdigestIsEmptyUntilFinalizedAndStableAfter) {
  MD5 digest;
  digest.update("abc", 3);
  EXPECT_EQ(digest.hexdigest(), "");
  char hex[MD5::kHexDigestLength];
  std::fill(std::begin(hex), std::end(hex), '#');
  EXPECT_FALSE(digest.hexdigest(hex));
  // A refused call must leave the caller's buffer as it was, which the fill character makes
  // visible.
  EXPECT_EQ(std::string(hex, sizeof hex), std::string(sizeof hex, '#'));
  digest.finalize();
  // A second finalize() and a later update() must change nothing: the result below is still the
  // digest of "abc".
  digest.finalize();
  digest.update("more", 4);
  EXPECT_EQ(digest.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(digest.hexdigest(hex));
  // The buffer gets no terminating NUL, so the string is built from its size, which has to be 32
  // for this to match.
  EXPECT_EQ(std::string(hex, sizeof hex), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, StreamingWritesTheHexDigest) {
  std::ostringstream out;
  out << MD5("abc");
  EXPECT_EQ(out.str(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, AnyTextGivesThirtyTwoLowerCaseHexDigits) {
  for (const std::string text : {"subscriber@example.com", "\xff\xfe\x01", "Ünïcödé"}) {
    const std::string digest = md5(text);
    // Two digits for each of the 16 bytes, so a byte below 0x10 must keep its leading zero.
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  }
}

}  // namespace
