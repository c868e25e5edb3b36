// The transport's log: one printf-style line per call, "VQTransport: " and the text, on
// standard error, written only when the library's log level (vqlog::level, the level that
// VQLogger::logLevel sets) allows the line's level, so the application's log settings govern
// these lines as well. The core's loggers are not used here, so the transport stays below the
// core.
//
// Threads: any; each line goes out in one write.
#pragma once

#include "VQLogOutput.h"

namespace vqtransport {

void transportLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vqtransport
