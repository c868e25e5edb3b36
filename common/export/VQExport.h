/*
 * VQ_EXPORT marks what the shared library exports: the flat API's functions, the logger's
 * set-up functions and VQLogger::logLevel, and the public classes of the core's session API,
 * the platform class and the facade. Everything else is built with hidden visibility and stays
 * private to the library, so an application's own classes of the same names never clash with
 * the library's.
 *
 * Included by every public header, from C and from C++. Where the compiler has no visibility
 * attribute the mark is empty.
 */
#ifndef VQ_EXPORT_H
#define VQ_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VQ_EXPORT __attribute__((visibility("default")))
#else
#define VQ_EXPORT
#endif

#endif /* VQ_EXPORT_H */
