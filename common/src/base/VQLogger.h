// The tagged logger nearly every class of the core uses.
//
// Threads: any. Each line is "[<ms since 1970>/<letter>/<tag>]<message>" written to
// standard error in one write, then a line end, then a flush.
// The global level VQLogger::logLevel starts at 1 (errors only); it is atomic so the host
// (or a test) may change it while other threads log; it takes effect line by line. It is the
// level of the whole library: the transport's lines obey it as well.
// e, w, i, s, d write when logLevel is at least 1, 2, 3, 4, 5 respectively. The library
// exports the whole class: an application sets the level through logLevel and may write lines
// of its own in the library's form.
#pragma once

#include <atomic>
#include <string>

#include "VQExport.h"

class VQ_EXPORT VQLogger {
 public:
  // The library's levels (the logging seam below the core and the transport has the same).
  static constexpr int kErrorLevel = 1;
  static constexpr int kWarningLevel = 2;
  static constexpr int kInfoLevel = 3;
  static constexpr int kTraceLevel = 4;
  static constexpr int kDebugLevel = 5;

  // The library's one level, which the transport's lines obey too.
  static std::atomic<int>& logLevel;

  // Writes unconditionally.
  static void log(const std::string& level, const std::string& tag, const std::string& message);

  static void e(const std::string& tag, const std::string& message);  // error
  static void w(const std::string& tag, const std::string& message);  // warning
  static void i(const std::string& tag, const std::string& message);  // info
  static void s(const std::string& tag, const std::string& message);  // API call traces
  static void d(const std::string& tag, const std::string& message);  // debug
};
