#include "VQLogOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vqlog {

// Constant-initialised, so it holds its value before any other static initialiser logs.
std::atomic<int> level{kErrorLevel};

void writeLine(const std::string& line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void writeOutputLine(const std::string& line) {
  // One call under the stream's own lock: another thread's line cannot land inside this one.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vqlog
