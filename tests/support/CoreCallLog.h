// What reached the core's session API, in order: every API operation of the core is timed by a
// scope that logs its name at debug level under the tag "Instrumentation"; this log raises the
// logger to debug level and captures standard error, so a test reads the real core's own
// account of the calls it received (no mock in between). With the core's API trace switched on
// the capture also holds the trace lines with the arguments.
//
// With JoinStdout::Yes standard output goes to the same capture, so lines a layer above writes
// there ("Other events", a registration trace line) land in order among the core's calls. The
// test framework writes its failure messages to standard output too: call finish() before
// asserting.
//
// Threads: make, read and finish the log on one thread; the core may log from any thread
// meanwhile. One log at a time (it takes over file descriptors 1 and 2).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CapturedOutput.h"
#include "VQLogger.h"

namespace vqtest {

class CoreCallLog {
 public:
  enum class JoinStdout { No, Yes };

  explicit CoreCallLog(JoinStdout joinStdout = JoinStdout::No)
      : savedLevel_(VQLogger::logLevel.load()) {
    capture_.emplace();
    if (joinStdout == JoinStdout::Yes) {
      std::cout.flush();
      std::fflush(stdout);
      savedStdout_ = ::dup(STDOUT_FILENO);
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    VQLogger::logLevel = VQLogger::kDebugLevel;
  }
  ~CoreCallLog() { finish(); }
  CoreCallLog(const CoreCallLog&) = delete;
  CoreCallLog& operator=(const CoreCallLog&) = delete;

  // Everything captured so far (all of it once finished).
  std::string text() { return capture_ ? capture_->peek() : finished_; }

  // Ends the capture and gives the descriptors and the log level back; later reads see what
  // was captured up to now.
  std::string finish() {
    if (!capture_) return finished_;
    VQLogger::logLevel = savedLevel_;
    std::cout.flush();
    std::fflush(stdout);
    if (savedStdout_ >= 0) {
      ::dup2(savedStdout_, STDOUT_FILENO);
      ::close(savedStdout_);
      savedStdout_ = -1;
    }
    finished_ = capture_->release();
    capture_.reset();
    return finished_;
  }

  // The core's API operations, in the order they returned.
  std::vector<std::string> calls() { return events({}); }
  // Only those whose name is in `names`, in order.
  std::vector<std::string> calls(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& call : calls()) {
      if (std::find(names.begin(), names.end(), call) != names.end()) kept.push_back(call);
    }
    return kept;
  }
  // The core's calls and each occurrence of the given marker texts, in the order written.
  std::vector<std::string> events(const std::vector<std::string>& markers) {
    const std::string all = text();
    std::vector<std::pair<std::size_t, std::string>> found;
    for (std::size_t at = all.find(kCallMark); at != std::string::npos;
         at = all.find(kCallMark, at + 1)) {
      const std::size_t nameStart = at + std::char_traits<char>::length(kCallMark);
      const std::size_t nameEnd = all.find(kCallEnd, nameStart);
      if (nameEnd == std::string::npos) break;
      found.emplace_back(at, all.substr(nameStart, nameEnd - nameStart));
    }
    for (const std::string& marker : markers) {
      for (std::size_t at = all.find(marker); at != std::string::npos;
           at = all.find(marker, at + 1)) {
        found.emplace_back(at, marker);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& entry : found) names.push_back(entry.second);
    return names;
  }
  std::size_t count(const std::string& part) {
    const std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
      ++n;
    }
    return n;
  }

 private:
  // The timing line of each core API operation: "[<ms>/D/Instrumentation]<name> => <ms>".
  static constexpr const char* kCallMark = "/D/Instrumentation]";
  static constexpr const char* kCallEnd = " => ";

  int savedLevel_;
  int savedStdout_ = -1;
  std::optional<CapturedStderr> capture_;
  std::string finished_;
};

}  // namespace vqtest
