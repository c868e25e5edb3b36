// Result codes shared by the thread primitives (VQMutex, VQSemaphore, VQThread).
//
// Every primitive operation that reports a result returns one of these plain integers, so
// callers can compare against a name instead of a bare number.
#pragma once

namespace VQResult {
constexpr int kOk = 0;           // success
constexpr int kSystemError = 1;  // a system call failed (TryWait: nothing could be taken)
constexpr int kWrongState = 2;   // the object was not created, or was already created
constexpr int kBusy = 4;         // the mutex is held by someone (VQMutex::TryLock only)
}  // namespace VQResult
