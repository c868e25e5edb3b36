// Reading the core's drop counters in tests: every record a test saw produced must have
// arrived or been dropped by a named rule.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "EPRecordDrops.h"

namespace vqtest {

// "rule=count" for every rule that dropped anything, "none" when nothing was dropped.
inline std::string describeDrops() {
  std::string text;
  for (int rule = 0; rule < EPRecordDrops::kRuleCount; ++rule) {
    const auto which = static_cast<EPDropRule>(rule);
    const std::int64_t n = EPRecordDrops::count(which);
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(EPRecordDrops::ruleName(which)) + "=" + std::to_string(n);
  }
  return text.empty() ? "none" : text;
}

// Sum of the drops under the given rules.
inline std::int64_t dropsUnder(std::initializer_list<EPDropRule> rules) {
  std::int64_t sum = 0;
  for (EPDropRule rule : rules) sum += EPRecordDrops::count(rule);
  return sum;
}

}  // namespace vqtest
