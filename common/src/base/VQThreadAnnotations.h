// Lock contracts the compiler checks: clang's thread-safety attributes behind macros that are
// empty for other compilers. A header that says a member is "guarded by" a lock says it here
// as well, and a function whose name ends in "Locked" says which lock it needs:
//
//     bool started_ VQ_GUARDED_BY(lock_) = false;
//     void sendPendingLocked() VQ_REQUIRES(lock_);
//
// CI builds the library with clang and -Wthread-safety -Werror, so a member touched without its
// lock, or a Locked function called without it, fails that build.
#pragma once

#if defined(__clang__)
#define VQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VQ_THREAD_ANNOTATION(x)
#endif

#define VQ_CAPABILITY(x) VQ_THREAD_ANNOTATION(capability(x))
#define VQ_SCOPED_CAPABILITY VQ_THREAD_ANNOTATION(scoped_lockable)
#define VQ_GUARDED_BY(x) VQ_THREAD_ANNOTATION(guarded_by(x))
#define VQ_PT_GUARDED_BY(x) VQ_THREAD_ANNOTATION(pt_guarded_by(x))
#define VQ_REQUIRES(...) VQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VQ_ACQUIRE(...) VQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VQ_RELEASE(...) VQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VQ_EXCLUDES(...) VQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VQ_RETURN_CAPABILITY(x) VQ_THREAD_ANNOTATION(lock_returned(x))
// For the few bodies the analysis cannot follow (the lock wrappers themselves, a lock taken
// through a pointer chosen at run time); each use says why.
#define VQ_NO_THREAD_SAFETY_ANALYSIS VQ_THREAD_ANNOTATION(no_thread_safety_analysis)
