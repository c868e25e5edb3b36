// The library's one log level and line writer, below the core and the transport, so that both
// obey the level the application sets (VQLogger::logLevel is this level) while the transport
// still includes nothing of the core.
//
// Threads: any. The level is an atomic, read line by line. Every line of the library's own
// output, on standard error or standard output, is composed first and written in one call, so
// lines of different threads never interleave and none is split by other output.
#pragma once

#include <atomic>
#include <string>

namespace vqlog {

constexpr int kErrorLevel = 1;
constexpr int kWarningLevel = 2;
constexpr int kInfoLevel = 3;
constexpr int kTraceLevel = 4;
constexpr int kDebugLevel = 5;

// Starts at kErrorLevel: by default only error lines are written.
extern std::atomic<int> level;

inline bool allows(int required) { return level.load(std::memory_order_relaxed) >= required; }

// Writes the line (which carries its own line end, or none where the line is left open) to
// standard error in one write.
void writeLine(const std::string& line);

// Writes the line (with its own line end) to standard output in one call of the C library's
// stream, then flushes it: the line keeps its place among the application's own buffered
// output and leaves at once.
void writeOutputLine(const std::string& line);

}  // namespace vqlog
