#include "wrapper/FacadeTrace.h"

#include <atomic>

namespace VQPathweaveFacade {
namespace {

// Constant-initialised, so it is usable before and after every dynamic initialisation.
std::atomic<bool> gFacadeTrace{false};

}  // namespace

bool facadeTraceEnabled() { return gFacadeTrace.load(std::memory_order_relaxed); }

void setFacadeTrace(bool enabled) { gFacadeTrace.store(enabled, std::memory_order_relaxed); }

}  // namespace VQPathweaveFacade
