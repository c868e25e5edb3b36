// Process-wide settings of the HTTP transport: how long a connection may take to open, how
// long an exchange may go without a single byte moving, how long one registration or playlist
// GET may take in all, how many body bytes one GET may keep, and which certificate authorities
// a TLS peer's certificate must chain to.
//
// The CA file applies to every request of the session layer: the core's (registration,
// playlists, payload posts) and the platform layer's asynchronous GETs (ad metadata, beacons).
// Empty, the default, means the system's bundle; a path means the certificates of that PEM
// file, in place of the system's (a deployment with its own authority, or a test's). The peer's
// certificate and host name are verified either way: no setting turns that off.
//
// Threads: any; the values are read at the start of each request, so a change applies to the
// requests that start after it (the limits are atomics; the CA file is copied under a leaf
// lock). Tests shorten the time-outs and the cap with these setters; the library itself never
// changes any of them.
#pragma once

#include <cstdint>
#include <string>

namespace vqtransport {

// A peer that accepts no connection, or stops sending, is given up after a minute: long enough
// for a slow mobile network, short enough that no thread of the library waits forever.
constexpr long kDefaultConnectTimeoutMs = 60 * 1000;
constexpr long kDefaultStallTimeoutMs = 60 * 1000;
// A peer that keeps a GET alive with a byte now and then would dodge the stall time-out for
// ever; one attempt of a registration or playlist download gets a minute in all, so a
// session's completion comes at worst after its attempts times this.
constexpr long kDefaultDownloadTotalTimeoutMs = 60 * 1000;
// Registration answers and playlists are far smaller; anything larger is refused rather than
// kept, whatever the answer announces, its framing or its type.
constexpr std::int64_t kDefaultBodyCapBytes = 32LL * 1024 * 1024;

void setConnectTimeoutMs(long milliseconds);
void setStallTimeoutMs(long milliseconds);
void setDownloadTotalTimeoutMs(long milliseconds);
void setBodyCapBytes(std::int64_t bytes);
void setCaFile(const std::string& path);
void resetTransportSettings();

long connectTimeoutMs();
long stallTimeoutMs();
long downloadTotalTimeoutMs();
std::int64_t bodyCapBytes();
std::string caFile();

}  // namespace vqtransport
