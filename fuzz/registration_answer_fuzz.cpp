// Feeds arbitrary bytes to the registration answer parser: it must never crash, throw or
// read out of bounds, and a refused answer must never claim success.
#include <cstddef>
#include <cstdint>
#include <string>

#include "VQRegistrationResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  VQRegistration::registerationResponse_t response;
  const int result = VQRegistration::parseRegistrationAnswer(body, response);
  if (result == VQRegistration::kRegistrationOk && response.producerURL.empty()) __builtin_trap();
  return 0;
}
