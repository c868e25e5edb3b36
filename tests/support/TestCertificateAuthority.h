// A certificate authority made at run time for TLS tests, so no test depends on a certificate
// file, an expiry date or the openssl command-line tool: a fresh key pair with a self-signed CA
// certificate, and a server certificate it issues for 127.0.0.1 and "localhost" (valid from an
// hour ago for a day).
//
// The CA certificate is written to a PEM file of its own (caFile()), which a client is told to
// trust through an explicit setting (the transport's CA file); nothing else trusts it, so a
// client without that setting refuses the server, with certificate checks on as always. The
// file is removed when the authority is destroyed.
//
// testCertificateAuthority(): one authority per test process, made on first use and never
// destroyed (servers of any test may still present its certificate at exit); its file is
// removed when the process exits.
//
// Threads: construct on one thread; the accessors may then be called from any thread.
// Failure: the constructor throws std::runtime_error naming the libcrypto step that failed.
#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace vqtest {

class TestCertificateAuthority {
 public:
  TestCertificateAuthority();
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // Path of the PEM file holding the CA certificate alone.
  const std::string& caFile() const { return caFile_; }
  // The server certificate (subject alternative names IP 127.0.0.1 and DNS localhost) and its
  // private key; owned by the authority.
  X509* serverCertificate() const { return serverCertificate_; }
  EVP_PKEY* serverKey() const { return serverKey_; }

 private:
  void release();

  EVP_PKEY* caKey_ = nullptr;
  X509* caCertificate_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* serverCertificate_ = nullptr;
  std::string caFile_;
};

const TestCertificateAuthority& testCertificateAuthority();

}  // namespace vqtest
