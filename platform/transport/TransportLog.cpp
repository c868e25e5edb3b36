#include "TransportLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vqtransport {
namespace {
constexpr const char* kPrefix = "VQTransport: ";
}  // namespace

void transportLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (needed < 0) {
    va_end(arguments);
    return;
  }
  std::string line(kPrefix);
  const size_t prefixLength = line.size();
  line.resize(prefixLength + static_cast<size_t>(needed) + 1);
  std::vsnprintf(&line[prefixLength], static_cast<size_t>(needed) + 1, format, arguments);
  va_end(arguments);
  line.back() = '\n';
  // One write per line so lines of different threads never interleave.
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace vqtransport
