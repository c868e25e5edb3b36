// The printf-style logger with a level and a module mask (vq_log_msg), used for internal
// assertions and by the statistics timer, and its set-up functions for the host application.
//
// Threads: any. Output goes to standard error, or, once a set-up function has opened the
// debug log file, to that file, which is reused in a circle past its size limit (the first
// 100 bytes stay; a "#"/"^" marker tells which pass wrote a line). One process-wide lock
// guards the filter settings, the file, its write position and the rewind.
// Filter: levels 1 and 2 are always written; level 3 and above only when the level threshold
// (initially 0) is at least the level and the module mask (initially 0) shares a bit with
// the module. Level 1 is a broken invariant: after its line is written the process ends.
// Nothing inside the library calls the set-up functions. The library exports the logger and its
// set-up functions: an application may write its own lines through it.
#pragma once

#include "VQExport.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VQ_LOG_ASSERT_FAILURE = 1,
  VQ_LOG_ERROR = 2,
  VQ_LOG_WARNING = 3,
  VQ_LOG_DIAGNOSTIC = 4,
  VQ_LOG_INFO = 5,
  VQ_LOG_DEBUG = 6,
};

enum {
  VQ_LOG_MODULE_CORE = 0x1,    // assertion lines of the mutex and the vector
  VQ_LOG_MODULE_TIMER = 0x200  // the statistics timer
};

VQ_EXPORT void vq_log_msg(int module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether a line of this module and level would pass the filter now (1) or not (0); lets a
// caller skip computing costly arguments.
VQ_EXPORT int vq_log_would_write(int module, int level);

// The name of a level ("AssertFailure" ... "Debug", else "Unknown").
VQ_EXPORT const char* vq_log_level_name(int level);

// The set-up functions, for the host application.
VQ_EXPORT void vq_log_init(void);    // level and mask from the "LogLevel"/"LogModuleMask" keys
VQ_EXPORT void vq_log_deinit(void);  // nothing to release
VQ_EXPORT void vq_set_debuglog_Level(int level, int mask);
VQ_EXPORT void vq_set_debuglog_MaxSize(int megabytes);  // ignored unless above 0
VQ_EXPORT void vq_set_debuglog_path(const char* path);  // opens (emptying) the file once
VQ_EXPORT void vq_set_debuglog_configkey(const char* key);
VQ_EXPORT void vq_set_healthlog_configkey(const char* key);

#ifdef __cplusplus
}
#endif
