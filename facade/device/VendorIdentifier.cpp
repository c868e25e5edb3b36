#include "device/VendorIdentifier.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>
#include <cstddef>

#include "VQOpenSSL.h"

namespace VQPathweaveFacade {
namespace {

// The key only separates this identifier from other hashes of the same machine id; it is no
// secret (the identifier it yields is sent in the clear anyway), so a constant in the source is
// enough. Changing it changes every machine's identifier.
constexpr char kVendorIdentifierKey[] = "VQPathweave.identifierForVendor.v1";

constexpr size_t kMachineIdDigits = 32;
constexpr size_t kUuidBytes = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The machine id in lower case, or absent when the text holds none.
std::optional<std::string> machineIdOf(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.size() != kMachineIdDigits) return std::nullopt;
  std::string id;
  id.reserve(kMachineIdDigits);
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return id;
}

std::string uuidText(const std::array<unsigned char, kUuidBytes>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

std::optional<std::string> vendorIdentifierFromMachineId(std::string_view machineIdFileText) {
  const std::optional<std::string> machineId = machineIdOf(machineIdFileText);
  if (!machineId) return std::nullopt;

  // Often the process's first use of OpenSSL: the library's one initialisation goes first.
  const vqopenssl::OpenSSLUse openssl;
  if (!openssl.ready()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (HMAC(EVP_sha256(), kVendorIdentifierKey, static_cast<int>(sizeof(kVendorIdentifierKey) - 1),
           reinterpret_cast<const unsigned char*>(machineId->data()), machineId->size(), digest,
           &digestLength) == nullptr ||
      digestLength < kUuidBytes) {
    return std::nullopt;
  }
  std::array<unsigned char, kUuidBytes> bytes;
  for (size_t i = 0; i < kUuidBytes; ++i) bytes[i] = digest[i];
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x80);  // version 8: custom
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuidText(bytes);
}

}  // namespace VQPathweaveFacade
