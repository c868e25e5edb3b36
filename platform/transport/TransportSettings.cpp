#include "TransportSettings.h"

#include <atomic>
#include <mutex>

namespace vqtransport {
namespace {

std::atomic<long> gConnectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<long> gStallTimeoutMs{kDefaultStallTimeoutMs};
std::atomic<long> gDownloadTotalTimeoutMs{kDefaultDownloadTotalTimeoutMs};
std::atomic<std::int64_t> gBodyCapBytes{kDefaultBodyCapBytes};

struct CaFileSetting {
  std::mutex lock;
  std::string path;  // guarded by lock
};

// Never destroyed: a request may start on a library thread while the process exits.
CaFileSetting& caFileSetting() {
  static CaFileSetting* const setting = new CaFileSetting();
  return *setting;
}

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

void setCaFile(const std::string& path) {
  CaFileSetting& setting = caFileSetting();
  std::lock_guard<std::mutex> guard(setting.lock);
  setting.path = path;
}

void resetTransportSettings() {
  gConnectTimeoutMs = kDefaultConnectTimeoutMs;
  gStallTimeoutMs = kDefaultStallTimeoutMs;
  gDownloadTotalTimeoutMs = kDefaultDownloadTotalTimeoutMs;
  gBodyCapBytes = kDefaultBodyCapBytes;
  setCaFile(std::string());
}

long connectTimeoutMs() { return gConnectTimeoutMs; }
long stallTimeoutMs() { return gStallTimeoutMs; }
long downloadTotalTimeoutMs() { return gDownloadTotalTimeoutMs; }
std::int64_t bodyCapBytes() { return gBodyCapBytes; }

std::string caFile() {
  CaFileSetting& setting = caFileSetting();
  std::lock_guard<std::mutex> guard(setting.lock);
  return setting.path;
}

}  // namespace vqtransport
