// The registration client: sends one session's registration GET and reads the answer.
//
// Threads: the registrar's worker thread, one registration at a time; it blocks that thread
// during each attempt (every attempt is bounded by the transport's time-outs).
// registerWithAnalyticsBackend returns kRegistrationOk (1) when the back end answered with a
// usable configuration, which it leaves in `response`, and kRegistrationFailed (-1) otherwise:
// an invalid request (nothing is sent), no 2xx answer in any attempt, a status other than
// "200", or an answer that parseRegistrationAnswer refuses. It never throws.
#pragma once

#include <functional>

#include "VQRegistrationRequest.h"
#include "VQRegistrationResponse.h"
#include "VQTransport.h"

namespace VQRegistration {

constexpr int kRegistrationAttempts = 4;

// `cancelled` is asked before every attempt; once it answers true (a newer session started,
// or the library is shutting down) no further attempt is made and the result is -1. Every
// attempt runs with `cancelSwitch` (null: none), so a cancel that comes between that question
// and the attempt's start still ends the attempt at once.
int registerWithAnalyticsBackend(registerationRequestInfo& request,
                                 registerationResponse_t* response,
                                 const std::function<bool()>& cancelled = {},
                                 VQPostCancel* cancelSwitch = nullptr);

}  // namespace VQRegistration
