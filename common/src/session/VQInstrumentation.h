// Per-call timing of the session API.
//
// One scope object times one API operation: it notes the start when it is constructed and,
// when it goes out of scope (by a return or an exception), logs "<name> => <elapsed ms>" at
// debug level under the tag "Instrumentation" ("?" when the clock went back meanwhile).
// Threads: the calling thread only; the object is never shared. It takes no lock (the logger
// writes each line atomically) and never throws out of its destructor.
#pragma once

#include <cstdint>
#include <string>

class VQInstrumentation {
 public:
  static constexpr const char* kLogTag = "Instrumentation";

  // `name` is the operation's name, a text that lives for the process (a literal): the scope
  // keeps the pointer, and only a line the log level writes reads it.
  explicit VQInstrumentation(const char* name);
  ~VQInstrumentation();

  VQInstrumentation(const VQInstrumentation&) = delete;
  VQInstrumentation& operator=(const VQInstrumentation&) = delete;

  // The line the scope logs on close: name, " => " and the elapsed milliseconds, or "?".
  static std::string timingLine(const std::string& name, int64_t startMs, int64_t endMs);

 private:
  const char* name_;
  int64_t startTime_;
  int64_t endTime_;
};
