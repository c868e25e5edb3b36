/*
 * Holds one lock across text, newline and flush, so lines from different threads never interleave.
 */
#include "Console.h"

#include <cstdio>
#include <mutex>

namespace vqdemo {

void say(const std::string& text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace vqdemo
