// Bounds for tests that wait: how much slower than a quiet native build this build may run.
//
// A bound derived from this is an upper limit that only a real hang or a real wait on the
// network exceeds; it is never a deadline a busy machine can miss. Sanitizers slow everything
// 5 to 15 times and CI machines are busier than a workstation, so the factors are generous.
#pragma once

#include <chrono>
#include <thread>

namespace vqtest {

#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 20;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 10;
#else
constexpr int kSlowdown = 4;
#endif

// `quiet` on a quiet native build, stretched for this build and a loaded machine.
constexpr std::chrono::milliseconds scaledBound(std::chrono::milliseconds quiet) {
  return quiet * kSlowdown;
}

// Polls `condition` every 10 ms until it holds (true) or the bound passes (false).
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vqtest
