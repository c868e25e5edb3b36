/*
 * Formats a message in two passes, one to measure and one to write, and hands the finished line to
 * vqlog in a single call.
 */
#include "TransportLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vqtransport {
namespace {
constexpr const char* kPrefix = "VQTransport: ";
}  // namespace

void transportLog(int level, const char* format, ...) {
  if (!vqlog::allows(level)) return;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // Measuring uses up an argument list, so it gets a copy.
  va_copy(measuring, arguments);
  const int needed = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (needed < 0) {
    va_end(arguments);
    return;
  }
  std::string line(kPrefix);
  const size_t prefixLength = line.size();
  // The extra byte takes vsnprintf's closing NUL, which the line feed then replaces.
  line.resize(prefixLength + static_cast<size_t>(needed) + 1);
  std::vsnprintf(&line[prefixLength], static_cast<size_t>(needed) + 1, format, arguments);
  va_end(arguments);
  line.back() = '\n';
  vqlog::writeLine(line);
}

}  // namespace vqtransport
