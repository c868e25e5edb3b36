// An application whose own names are the ones the library uses inside: md5, MetricsStorage,
// CircularQueue and jsonMutex, with the library's very signatures. It must link against the
// static library as against the shared one (no "multiple definition"), its calls must reach its
// own definitions, and the library must keep using its own: a session registered with a hashed
// subscriber id posts the true MD5 of that id, written through the library's store, queue and
// JSON lock. Exits 0 when all of that holds.
#include <cstdio>
#include <mutex>
#include <string>

#include <vqpathweave/vqpathweave_c.h>

#include "loopback_backend.h"

std::string md5(std::string text) { return "application md5 of " + text; }

class MetricsStorage {
 public:
  static MetricsStorage* instance();
  int marker = 42;
};

MetricsStorage* MetricsStorage::instance() {
  static MetricsStorage storage;
  return &storage;
}

class CircularQueue {
 public:
  explicit CircularQueue(int capacity);
  ~CircularQueue();
  int capacity;
};

CircularQueue::CircularQueue(int size) : capacity(size) {}
CircularQueue::~CircularQueue() { capacity = -1; }

std::mutex jsonMutex;

namespace {

// MD5 of "subscriber-1", as the library's hashed subscriber id must carry it.
constexpr const char* kHashedSubscriber = "ce579d8813c0be8295b7ba0b6076dd8f";

void ignoreCompletion(int, int, const char*, bool) {}

bool fail(const char* what) {
  std::fprintf(stderr, "clash consumer: %s\n", what);
  return false;
}

bool ownNamesAreOwn() {
  if (md5("x") != "application md5 of x") return fail("md5 is not the application's");
  if (MetricsStorage::instance()->marker != 42) return fail("MetricsStorage is not the application's");
  CircularQueue queue(3);
  if (queue.capacity != 3) return fail("CircularQueue is not the application's");
  std::lock_guard<std::mutex> guard(jsonMutex);
  return true;
}

bool libraryKeepsItsOwn() {
  const int port = vq_backend_start();
  if (port < 0) return fail("could not listen on 127.0.0.1");
  char registration[96];
  char manifest[96];
  std::snprintf(registration, sizeof registration, "http://127.0.0.1:%d/vq-apis/register/", port);
  std::snprintf(manifest, sizeof manifest, "http://127.0.0.1:%d/stream/master.m3u8", port);
  c_disableManifestsFetch(1);
  if (!c_registerVQPathweave("ClashPlayer", "42", "ClashComponent", "subscriber-1", "example.com",
                             "premium", "clash", /*hashSubscriberID=*/1)) {
    return fail("registration refused");
  }
  c_reportDeviceInfo("ClashBrand", "Desktop", "Linux", "6.1", "Loopback", 1920, 1080, "desktop");
  const _VQCContentMetadata metadata = {"asset-1", "Clash Asset", "video-1", "vod", "none",
                                        nullptr,   "demo",        nullptr,   nullptr};
  if (c_initializeSession2(0, registration, manifest, "", &metadata, ignoreCompletion) < 0) {
    return fail("the session did not start");
  }
  if (vq_backend_wait("/vq-apis/register/42", 1, 60) < 1) return fail("no registration arrived");
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);  // playing
  // The START event carries the subscriber id as the library's MD5 made it.
  if (vq_backend_wait("\"e\":\"START\"", 1, 60) < 1) return fail("no START arrived");
  if (vq_backend_count(kHashedSubscriber) < 1) return fail("the subscriber id is not its MD5");
  c_reportPlayerState(2);  // stopped
  return true;
}

}  // namespace

int main() {
  if (!ownNamesAreOwn() || !libraryKeepsItsOwn()) return 1;
  std::printf("clash consumer: the application's md5, MetricsStorage, CircularQueue and jsonMutex "
              "and the library's own live side by side\n");
  return 0;
}
