// The registration request: who measures (customer, component, device), as one GET URL.
//
// registerationRequestInfo is filled by the registrar's worker from a session-start entry,
// used for one registration and released after it. Threads: the worker thread only.
// getRequestStr builds the URL: the URI, the customer id as its last path segment, then
// "?component=" and the component, then the other parameters in byte order of their keys.
// Every value taken from outside, the customer id and the component included, is
// percent-encoded (RFC 3986 unreserved characters stay), so no value can add a path segment,
// a parameter or a fragment; blanks in the URI, customer id and component become "_".
#pragma once

#include <cstdint>
#include <string>

namespace VQRegistration {

struct registerationRequestInfo {
  static constexpr const char* kLogTag = "VQRegistration";
  static constexpr const char* kModeText = "KDXDisabled";

  std::string uri;
  std::string customerID;
  std::string platform;
  std::string component;
  std::string userAgent;
  std::string hintFileVersion;
  std::string schemaVersion;
  std::string sdkVersion;  // not sent
  std::string brand;
  std::string model;
  std::string version;  // OS version
  std::string netOperator;
  std::string scrnRes;
  int32_t modeId = 0;  // not sent
  std::string mode;

  void setDeviceInformation(const std::string& brand, const std::string& model,
                            const std::string& version, const std::string& netOperator,
                            const std::string& scrnRes);
  // True when uri, customerID, component, hintFileVersion, schemaVersion, version and scrnRes
  // are all non-empty.
  bool IsValidRequest() const;
  // Writes the request URL into `url` (logged at debug level before blanks become "_") and
  // sets `mode` to "KDXDisabled".
  void getRequestStr(std::string& url);
};

}  // namespace VQRegistration
