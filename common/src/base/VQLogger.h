// The tagged logger nearly every class of the core uses.
//
// Threads: any. Each line is "[<ms since 1970>/<letter>/<tag>]<message>" written to
// standard error in one write, then a line end, then a flush.
// The global level VQLogger::logLevel starts at 1 (errors only); it is atomic so the host
// (or a test) may change it while other threads log; it takes effect line by line. It is the
// level of the whole library: the transport's lines obey it as well.
// e, w, i, s, d write when logLevel is at least 1, 2, 3, 4, 5 respectively.
#pragma once

#include <atomic>
#include <string>

#include "VQExport.h"
#include "VQLogOutput.h"

class VQLogger {
 public:
  static constexpr int kErrorLevel = vqlog::kErrorLevel;
  static constexpr int kWarningLevel = vqlog::kWarningLevel;
  static constexpr int kInfoLevel = vqlog::kInfoLevel;
  static constexpr int kTraceLevel = vqlog::kTraceLevel;
  static constexpr int kDebugLevel = vqlog::kDebugLevel;

  // The library's one level (vqlog::level), which the transport's lines obey too. The one
  // member the library exports: the application sets the level through it.
  VQ_EXPORT static std::atomic<int>& logLevel;

  // Writes unconditionally.
  static void log(const std::string& level, const std::string& tag, const std::string& message);

  static void e(const std::string& tag, const std::string& message);  // error
  static void w(const std::string& tag, const std::string& message);  // warning
  static void i(const std::string& tag, const std::string& message);  // info
  static void s(const std::string& tag, const std::string& message);  // API call traces
  static void d(const std::string& tag, const std::string& message);  // debug
};
