/*
 * Prints one message line, newline included in the single write, and flushes it at once.
 */
#include "ads/KeltraneTrackerOutput.h"

#include <cstdio>

namespace VQPathweaveFacade {

void writeTrackerLine(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace VQPathweaveFacade
