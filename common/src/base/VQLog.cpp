/*
 * Filters, formats and writes log lines, to the debug file once one is open and to standard error
 * until then. The filter settings and the size limit are atomics read without a lock, while
 * fileLock covers the file, its position and the wrap marker. A message passes the filter, is
 * formatted outside the lock and is then written and flushed under it. Past the size limit,
 * writing returns to just behind the kept head of the file and overwrites older lines.
 */
#include "VQLogAssertion.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "VQClock.h"
#include "VQConfiguration.h"

namespace {

constexpr long long kBytesPerMegabyte = 1048576LL;
constexpr long long kDefaultSizeLimit = 200 * kBytesPerMegabyte;
// The first bytes of the debug log survive every wrap (the start of the first pass).
constexpr long kKeptHeadBytes = 100;
constexpr const char* kWrapText = "\n Circle Again :::\n";
constexpr int kAssertionLineMax = 255;
constexpr int kAlwaysWrittenBelow = VQ_LOG_WARNING;

std::atomic<int> levelThreshold{0};
std::atomic<int> moduleMask{0};
std::atomic<long long> sizeLimit{kDefaultSizeLimit};

// Guards the files, their paths, the write position and the marker.
std::mutex fileLock;
FILE* debugFile = nullptr;
std::string debugPath;
FILE* healthFile = nullptr;
std::string healthPath;
long long writePosition = 0;
const char* wrapMarker = "#";

// Formats in two passes, first to measure and then to write, so a message has no fixed length
// limit. A null format, an empty result or a formatting error gives an empty string.
std::string formatMessage(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  va_list measure;
  // The measuring pass uses up the list it is given, so it works on a copy and leaves args for the
  // second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  // The extra byte holds the NUL that vsnprintf writes; the resize below drops it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// A failed fprintf returns a negative number; counting it as 0 keeps the position from moving
// backwards.
long long writtenBytes(int result) { return result > 0 ? result : 0; }

// The caller holds fileLock and has checked that debugFile is open.
void writeToDebugFileLocked(long long threadId, long long timeMs, const char* levelName,
                            const std::string& message) {
  writePosition += writtenBytes(std::fprintf(debugFile, "[%lld][%lld][%s][%s]:", threadId, timeMs,
                                             levelName, wrapMarker));
  writePosition += writtenBytes(std::fprintf(debugFile, "%s", message.c_str()));
  writePosition += writtenBytes(std::fprintf(debugFile, "\n"));
  std::fflush(debugFile);
  // The limit is tested after the line is written, so a line is never split by the wrap, though
  // the last one may run past the limit. With a limit of 1048576 and a position of 1048600,
  // writing resumes at byte 100 and the 19 bytes of wrap text bring the position to 119.
  if (writePosition > sizeLimit.load()) {
    std::fseek(debugFile, kKeptHeadBytes, SEEK_SET);
    writePosition = kKeptHeadBytes;
    wrapMarker = (wrapMarker[0] == '#') ? "^" : "#";
    writePosition += writtenBytes(std::fprintf(debugFile, "%s", kWrapText));
    std::fflush(debugFile);
  }
}

// Opens path (emptying it) as *file unless one is open already; the path is remembered anyway.
void openLogFile(const char* path, FILE** file, std::string* rememberedPath) {
  std::lock_guard<std::mutex> guard(fileLock);
  if (path == nullptr) return;
  *rememberedPath = path;
  // A file that is already open stays in use. After a failed open the pointer is still null, so a
  // later call can try again.
  if (*file != nullptr) return;
  *file = std::fopen(path, "w");
}

const char* configValue(const char* key) {
  if (key == nullptr) return nullptr;
  return VQConfiguration::getInstance().getValueForKey(key);
}

}  // namespace

extern "C" const char* vq_log_level_name(int level) {
  switch (level) {
    case VQ_LOG_ASSERT_FAILURE: return "AssertFailure";
    case VQ_LOG_ERROR: return "Error";
    case VQ_LOG_WARNING: return "Warning";
    case VQ_LOG_DIAGNOSTIC: return "Diagnostic";
    case VQ_LOG_INFO: return "Info";
    case VQ_LOG_DEBUG: return "Debug";
    default: return "Unknown";
  }
}

extern "C" int vq_log_would_write(int module, int level) {
  // Levels below 3 skip both settings. A level 5 line of module 0x200 needs a threshold of at
  // least 5 and a mask containing that bit.
  if (level < kAlwaysWrittenBelow) return 1;
  return levelThreshold.load() >= level && (moduleMask.load() & module) != 0;
}

extern "C" void vq_log_msg(int module, int level, const char* format, ...) {
  // Filtering first spares a dropped line the cost of formatting.
  if (!vq_log_would_write(module, level)) return;
  va_list args;
  va_start(args, format);
  const std::string message = formatMessage(format, args);
  va_end(args);

  const char* levelName = vq_log_level_name(level);
  const long long timeMs = VQClock::nowMs();
  const long long threadId = static_cast<long long>(static_cast<uint64_t>(pthread_self()));
  {
    std::lock_guard<std::mutex> guard(fileLock);
    if (debugFile != nullptr) {
      writeToDebugFileLocked(threadId, timeMs, levelName, message);
    } else {
      // This form carries no wrap marker, since standard error is not reused in a circle.
      std::string line = "[" + std::to_string(threadId) + "][" + std::to_string(timeMs) + "][" +
                         levelName + "]:" + message + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
  // The line has been flushed by now, which matters because abort need not flush stdio buffers.
  if (level == VQ_LOG_ASSERT_FAILURE) std::abort();
}

void vq_log_assertion(const char* file, int line, const char* text) {
  char assertion[kAssertionLineMax + 1];
  std::snprintf(assertion, sizeof assertion, "(%s):(%d) :: %s \n\n\n\n\n\n\n\n\n\n\n\n\n",
                file != nullptr ? file : "", line, text != nullptr ? text : "");
  // Passing the text through "%s" keeps percent signs in it from being read as conversions.
  vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ASSERT_FAILURE, "%s", assertion);
  std::abort();  // vq_log_msg already ended the process; this keeps the promise visible
}

extern "C" void vq_log_init(void) {
  const char* level = configValue("LogLevel");
  const char* mask = configValue("LogModuleMask");
  // A missing key counts as 0 and replaces an earlier setting. atoi reads decimal only, so the
  // timer module's bit must be given as 512.
  vq_set_debuglog_Level(level != nullptr ? std::atoi(level) : 0, mask != nullptr ? std::atoi(mask) : 0);
}

extern "C" void vq_log_deinit(void) {}

extern "C" void vq_set_debuglog_Level(int level, int mask) {
  levelThreshold.store(level);
  moduleMask.store(mask);
}

extern "C" void vq_set_debuglog_MaxSize(int megabytes) {
  if (megabytes > 0) sizeLimit.store(static_cast<long long>(megabytes) * kBytesPerMegabyte);
}

extern "C" void vq_set_debuglog_path(const char* path) { openLogFile(path, &debugFile, &debugPath); }

extern "C" void vq_set_debuglog_configkey(const char* key) {
  // A missing key yields a null path, which openLogFile ignores.
  openLogFile(configValue(key), &debugFile, &debugPath);
}

extern "C" void vq_set_healthlog_configkey(const char* key) {
  openLogFile(configValue(key), &healthFile, &healthPath);
}
