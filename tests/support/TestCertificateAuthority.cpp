/*
 * Builds a throwaway certificate chain with OpenSSL and gives it to the tests as live objects plus
 * one PEM file. The constructor goes in dependency order: the CA key, the CA certificate signed
 * with that key, the server key, the server certificate signed by the CA, and last the file
 * holding the CA certificate alone. The helpers report a failed step by throwing, and the
 * constructor then releases whatever already exists. One instance for the whole process is made on
 * first use through a once flag and a global pointer, which the exit handler also needs to find
 * the file.
 */
#include "TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "VQOpenSSL.h"

namespace vqtest {
namespace {

// A certificate made now is valid from an hour ago (a clock a little behind still accepts it)
// for a day: far longer than any test process lives.
constexpr long kValidBeforeNowSeconds = 60L * 60;
constexpr long kValidAfterNowSeconds = 24L * 60 * 60;
// The version field of a certificate counts from zero, so 2 means version 3, the version that may
// carry extensions.
constexpr int kX509Version3 = 2;
// Both certificates name the CA as their issuer, and a serial must be unique per issuer, so these
// two values have to differ.
constexpr long kCaSerial = 1;
constexpr long kServerSerial = 2;

using Extensions = std::vector<std::pair<int, const char*>>;

// The value "hash" makes OpenSSL derive the identifier from the certificate's own public key, so
// the key must be set before these are applied.
const Extensions kCaExtensions = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

// The "keyid:always" entry copies the issuer's subject key identifier and fails when the issuer
// has none, so the CA list above must keep its identifier entry. Clients match the host against
// the alternative names, which is why both the address and the name are listed.
const Extensions kServerExtensions = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "serverAuth"},
    {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

[[noreturn]] void fail(const std::string& step) {
  throw std::runtime_error("TestCertificateAuthority: " + step + " failed");
}

// The caller owns the returned key and frees it with EVP_PKEY_free.
EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("generating a P-256 key");
  return key;
}

// A certificate for subjectKey named commonName, signed by issuerKey; issuer null makes it
// self-signed.
X509* issueCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer,
                       EVP_PKEY* issuerKey, const Extensions& extensions) {
  X509* certificate = X509_new();
  if (certificate == nullptr) fail("X509_new");
  // The chain stops at the first failing call and leaves ok false; every later step tests ok
  // first, so one cleanup at the end serves them all.
  bool ok = X509_set_version(certificate, kX509Version3) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(certificate), -kValidBeforeNowSeconds) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(certificate), kValidAfterNowSeconds) != nullptr &&
            X509_set_pubkey(certificate, subjectKey) == 1;
  // This pointer belongs to the certificate, so it is filled in place and must not be freed.
  X509_NAME* subject = X509_get_subject_name(certificate);
  ok = ok && X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(commonName), -1,
                                        -1, 0) == 1;
  // A self-signed certificate takes its own subject as issuer, so the common name has to be added
  // before this copy is made.
  ok = ok && X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer)
                                                                 : subject) == 1;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The extension code reads the issuer's and the subject's keys through this context; for a
  // self-signed certificate both are the same object.
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : certificate, certificate, nullptr,
                 nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    if (!ok) break;
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ok = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed on success and failure alike; freeing null
    // does nothing.
    X509_EXTENSION_free(extension);
  }
  // Signing comes last because the signature covers everything set above. X509_sign returns the
  // signature's size, hence the test for more than zero.
  ok = ok && X509_sign(certificate, issuerKey, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(certificate);
    fail(std::string("issuing the certificate for ") + commonName);
  }
  return certificate;
}

std::string pemOf(X509* certificate) {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr || PEM_write_bio_X509(memory, certificate) != 1) {
    BIO_free(memory);
    fail("writing the CA certificate as PEM");
  }
  char* data = nullptr;
  // The data pointer refers to the BIO's own memory and has no terminating NUL, so the text is
  // copied by length before the BIO is freed.
  const long length = BIO_get_mem_data(memory, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(memory);
  return text;
}

std::string writeTemporaryFile(const std::string& text) {
  // mkstemp replaces the six X characters in place, which needs a writable array rather than a
  // string literal.
  char path[] = "/tmp/vqtest-ca-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) fail("creating the CA file");
  std::size_t written = 0;
  // One write may take only part of the text, so the loop goes on from the bytes already written.
  // A failing or zero-byte write removes the file again before throwing.
  while (written < text.size()) {
    const ssize_t step = write(fd, text.data() + written, text.size() - written);
    if (step <= 0) {
      close(fd);
      unlink(path);
      fail("writing the CA file");
    }
    written += static_cast<std::size_t>(step);
  }
  close(fd);
  return path;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  // The library's one OpenSSL initialisation first, as in an application: the test process then
  // uses OpenSSL exactly as the library sets it up.
  const vqopenssl::OpenSSLUse openssl;
  if (!openssl.ready()) fail("initialising OpenSSL");
  // A destructor does not run for an object whose constructor throws, so the parts made so far are
  // released here by hand.
  try {
    caKey_ = newKey();
    caCertificate_ = issueCertificate(caKey_, "VQPathweave test CA", kCaSerial, nullptr, caKey_,
                                      kCaExtensions);
    serverKey_ = newKey();
    serverCertificate_ = issueCertificate(serverKey_, "127.0.0.1", kServerSerial,
                                          caCertificate_, caKey_, kServerExtensions);
    caFile_ = writeTemporaryFile(pemOf(caCertificate_));
  } catch (...) {
    release();
    throw;
  }
}

TestCertificateAuthority::~TestCertificateAuthority() { release(); }

// Works on a half-built object: an empty path is skipped and the OpenSSL free functions accept
// null. Each member is reset afterwards, so a second call does nothing.
void TestCertificateAuthority::release() {
  if (!caFile_.empty()) unlink(caFile_.c_str());
  caFile_.clear();
  X509_free(serverCertificate_);
  serverCertificate_ = nullptr;
  EVP_PKEY_free(serverKey_);
  serverKey_ = nullptr;
  X509_free(caCertificate_);
  caCertificate_ = nullptr;
  EVP_PKEY_free(caKey_);
  caKey_ = nullptr;
}

namespace {

TestCertificateAuthority* gProcessAuthority = nullptr;

// An atexit handler takes no argument, so it reaches the authority through the global pointer.
void removeProcessCaFile() { unlink(gProcessAuthority->caFile().c_str()); }

}  // namespace

const TestCertificateAuthority& testCertificateAuthority() {
  // Never destroyed: a server may still present its certificate while the process ends. Only
  // its file goes at exit (unlinking needs nothing of OpenSSL).
  static std::once_flag once;
  // If the constructor throws, the exception reaches the caller and the flag stays unset, so the
  // next call tries again.
  std::call_once(once, [] {
    gProcessAuthority = new TestCertificateAuthority();
    std::atexit(removeProcessCaFile);
  });
  return *gProcessAuthority;
}

}  // namespace vqtest
