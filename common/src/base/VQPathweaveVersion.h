/*
 * The library's version at compile time, from C and C++: KSDKVersion is the text getVersion()
 * and c_getVersion() return, the major version of libvqpathweave; the two numbers allow
 * `#if VQPATHWEAVE_VERSION_MAJOR >= 2`. The build checks that they are the project's version.
 */
#ifndef VQPATHWEAVE_VERSION_H
#define VQPATHWEAVE_VERSION_H

#define VQPATHWEAVE_VERSION_MAJOR 2
#define VQPATHWEAVE_VERSION_MINOR 0
#define KSDKVersion "2"

#endif /* VQPATHWEAVE_VERSION_H */
