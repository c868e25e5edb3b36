// The transport's log: one printf-style line per call on standard error, prefixed with
// "VQTransport: ". This is the platform log of the HTTP transport (the core's loggers are not
// used here, so the transport stays below the core).
//
// Threads: any; each line goes out in one write.
#pragma once

namespace vqtransport {

void transportLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vqtransport
