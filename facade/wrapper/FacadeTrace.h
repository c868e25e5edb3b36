// The facade's trace switch: one process-wide flag, false at start, set by
// GenericVQWrapper::enableLogTrace and read by its registration, which then writes its trace
// line on standard output.
//
// Threads: any; the flag is atomic, so the network-type manager's thread, the application's
// threads and a test may read and set it at once. Failure: none.
#pragma once

namespace VQPathweaveFacade {

bool facadeTraceEnabled();
void setFacadeTrace(bool enabled);

}  // namespace VQPathweaveFacade
