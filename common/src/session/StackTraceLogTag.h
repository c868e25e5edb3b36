// The tag of the session API's trace and exception lines, shared by the session API and its
// registrar.
#pragma once

inline constexpr const char* kStackTraceLogTag = "VQPathweaveIntgr.StackTrace";
