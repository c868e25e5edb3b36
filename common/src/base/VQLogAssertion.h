// The core's assertion line, written through the printf-style logger (VQLog.h) by the mutex and
// the vector when an internal invariant breaks.
//
// Threads: any. Failure: none to report: the process ends once the line is written.
#pragma once

#include "VQLog.h"

// Writes the assertion line "(<file>):(<line>) :: <text>" followed by thirteen line ends,
// cut to 255 characters, at level 1 (module 1): the process ends.
[[noreturn]] void vq_log_assertion(const char* file, int line, const char* text);
