/*
 * Keeps a stack of open steps for each thread, linked through the step objects themselves:
 * construction pushes, destruction pops, and the lookup walks outwards from the innermost.
 */
#include "ads/KeltraneFlowStep.h"

namespace VQPathweaveFacade {
namespace {

thread_local const KeltraneFlowStep* tInnermostStep = nullptr;

}  // namespace

KeltraneFlowStep::KeltraneFlowStep(const void* tracker, uint64_t generation)
    : tracker_(tracker), generation_(generation), outer_(tInnermostStep) {
  tInnermostStep = this;
}

KeltraneFlowStep::~KeltraneFlowStep() { tInnermostStep = outer_; }

std::optional<uint64_t> KeltraneFlowStep::generationFor(const void* tracker) {
  for (const KeltraneFlowStep* step = tInnermostStep; step != nullptr; step = step->outer_) {
    // With steps (A, 1), (B, 5), (A, 2) opened in that order, A gives 2 and B gives 5.
    if (step->tracker_ == tracker) return step->generation_;
  }
  return std::nullopt;
}

}  // namespace VQPathweaveFacade
