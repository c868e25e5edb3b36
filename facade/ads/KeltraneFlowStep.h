// Which set-up of an ad tracker the calling thread's work belongs to. The tracker's flow (an
// answer, a retry, a live refetch) calls the tracker's virtual operations, which a subclass may
// override; their signatures carry no set-up, yet an answer or a retry of an earlier set-up must
// have no effect. So the flow opens a step for its set-up on its thread before the call, and the
// base operations ask for it (an override that calls the base keeps it, being on the same
// thread). Steps nest; each names its tracker, so a step for one tracker says nothing about
// another.
// Threads: a step belongs to the thread that made it (thread-local) and must end on it, in
// reverse order of making (scoped).
// Failure: none.
#pragma once

#include <cstdint>
#include <optional>

namespace VQPathweaveFacade {

class KeltraneFlowStep {
 public:
  KeltraneFlowStep(const void* tracker, uint64_t generation);
  ~KeltraneFlowStep();
  KeltraneFlowStep(const KeltraneFlowStep&) = delete;
  KeltraneFlowStep& operator=(const KeltraneFlowStep&) = delete;

  // The set-up of the innermost step for tracker on this thread; none outside any.
  static std::optional<uint64_t> generationFor(const void* tracker);

 private:
  const void* const tracker_;
  const uint64_t generation_;
  const KeltraneFlowStep* const outer_;
};

}  // namespace VQPathweaveFacade
