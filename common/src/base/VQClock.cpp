/*
 * Serves time from the system clock or from a settable atomic value, as the driven flag selects on
 * each nowMs call.
 */
#include "VQClock.h"

#include <atomic>
#include <chrono>

namespace VQClock {
namespace {
std::atomic<bool> driven{false};
std::atomic<int64_t> drivenMs{0};

int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t nowMs() { return driven.load(std::memory_order_acquire) ? drivenMs.load() : wallMs(); }

void setDrivenMs(int64_t ms) {
  // Stored before the flag's release, so a reader that sees driven set also sees this time.
  drivenMs.store(ms);
  driven.store(true, std::memory_order_release);
}

void advanceMs(int64_t deltaMs) {
  if (!driven.load(std::memory_order_acquire)) setDrivenMs(wallMs());
  drivenMs.fetch_add(deltaMs);
}

void useWallClock() { driven.store(false, std::memory_order_release); }

bool isDriven() { return driven.load(std::memory_order_acquire); }

}  // namespace VQClock
