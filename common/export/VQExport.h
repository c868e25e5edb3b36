/*
 * VQ_EXPORT marks what the shared library exports: the flat API's functions, the loggers, and
 * the public classes and functions of the core's session API, the platform class, the facade,
 * the device-facts provider and the ad tracker's services. Everything else is built with hidden visibility and stays
 * private to the library, so an application's own classes of the same names never clash with
 * the library's.
 *
 * VQ_HIDDEN keeps a private static member of an exported class inside the library: only the
 * library's own code reaches it, so it is no part of the interface an application links against.
 *
 * Included by every public header, from C and from C++. Where the compiler has no visibility
 * attribute the marks are empty.
 */
#ifndef VQ_EXPORT_H
#define VQ_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VQ_EXPORT __attribute__((visibility("default")))
#define VQ_HIDDEN __attribute__((visibility("hidden")))
#else
#define VQ_EXPORT
#define VQ_HIDDEN
#endif

#endif /* VQ_EXPORT_H */
