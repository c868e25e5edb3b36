#include "TransportSettings.h"

#include <atomic>

namespace vqtransport {
namespace {

std::atomic<long> gConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<long> gStallTimeoutMs{kDefaultStallTimeoutMs};
std::atomic<long> gDownloadTotalTimeoutMs{kDefaultDownloadTotalTimeoutMs};
std::atomic<std::int64_t> gBodyCapBytes{kDefaultBodyCapBytes};

}  // namespace

// A time-out of zero or less would mean "wait forever" to libcurl; it is never stored.
void setConnectTimeoutMs(long milliseconds) {
  if (milliseconds > 0) gConnectTimeoutMs = milliseconds;
}

void setStallTimeoutMs(long milliseconds) {
  if (milliseconds > 0) gStallTimeoutMs = milliseconds;
}

void setDownloadTotalTimeoutMs(long milliseconds) {
  if (milliseconds > 0) gDownloadTotalTimeoutMs = milliseconds;
}

void setBodyCapBytes(std::int64_t bytes) {
  if (bytes > 0) gBodyCapBytes = bytes;
}

void resetTransportSettings() {
  gConnectTimeoutMs = kDefaultConnectTimeoutMs;
  gStallTimeoutMs = kDefaultStallTimeoutMs;
  gDownloadTotalTimeoutMs = kDefaultDownloadTotalTimeoutMs;
  gBodyCapBytes = kDefaultBodyCapBytes;
}

long connectTimeoutMs() { return gConnectTimeoutMs; }
long stallTimeoutMs() { return gStallTimeoutMs; }
long downloadTotalTimeoutMs() { return gDownloadTotalTimeoutMs; }
std::int64_t bodyCapBytes() { return gBodyCapBytes; }

}  // namespace vqtransport
