/* A C application of the installed library, built through pkg-config: registers, starts a
 * session against a loopback back end and exits 0 once the session's completion says
 * "registered" (status 1). */
#define _POSIX_C_SOURCE 200809L  /* clock_gettime */

#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vqpathweave/VQPathweaveVersion.h>
#include <vqpathweave/vqpathweave_c.h>

#include "loopback_backend.h"

/* The wait limit is in whole seconds, since it is added to tv_sec of the deadline in main. */
enum { kRegisteredStatus = 1, kCompletionWaitSeconds = 60 };

/* Guards g_status, which the completion callback writes and main reads; g_completed tells main
   that it changed. */
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_completed = PTHREAD_COND_INITIALIZER;
/* Zero stands for "no completion yet", which is what the loop in main waits to see change. */
static int g_status = 0;

static void onSessionCompleted(int cmdIdx, int status, const char* description, bool fernwick) {
  (void)fernwick;
  printf("c consumer: session %d completed with status %d: %s\n", cmdIdx, status,
         description != NULL ? description : "");
  /* Writing the status under the mutex closes the gap between main's test of g_status and its
     wait; without it the broadcast could fall in that gap and main would sleep until the deadline. */
  pthread_mutex_lock(&g_mutex);
  g_status = status;
  pthread_cond_broadcast(&g_completed);
  pthread_mutex_unlock(&g_mutex);
}

int main(void) {
  char registration[96];
  char manifest[96];
  const _VQCContentMetadata metadata = {"asset-1", "Consumer Asset", "video-1", "vod", "none",
                                        NULL,      "demo",           NULL,      NULL};
  struct timespec deadline;
  int status;
  const int port = vq_backend_start();
  if (port < 0) {
    fprintf(stderr, "c consumer: could not listen on 127.0.0.1\n");
    return 1;
  }
  snprintf(registration, sizeof registration, "http://127.0.0.1:%d/vq-apis/register/", port);
  snprintf(manifest, sizeof manifest, "http://127.0.0.1:%d/stream/master.m3u8", port);
  printf("c consumer: VQPathweave %s, back end on port %d\n", c_getVersion(), port);
  /* KSDKVersion is fixed when this program is compiled, c_getVersion() answers from the library it
     runs with, so a header and library that do not match end the run here. */
  if (strcmp(c_getVersion(), KSDKVersion) != 0) {
    fprintf(stderr, "c consumer: compiled against version %s\n", KSDKVersion);
    return 1;
  }

  c_disableManifestsFetch(1);
  if (!c_registerVQPathweave("ConsumerPlayer", "42", "ConsumerComponent", "subscriber-1",
                             "example.com", "premium", "consumer", 0)) {
    fprintf(stderr, "c consumer: registration refused\n");
    return 1;
  }
  c_reportDeviceInfo("ConsumerBrand", "Desktop", "Linux", "6.1", "Loopback", 1920, 1080, "desktop");
  if (c_initializeSession2(0, registration, manifest, "", &metadata, onSessionCompleted) < 0) {
    fprintf(stderr, "c consumer: the session did not start\n");
    return 1;
  }

  /* pthread_cond_timedwait takes an absolute time, by default on CLOCK_REALTIME. Computed once
     before the loop, the deadline does not move when a wake-up turns out to be spurious. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kCompletionWaitSeconds;
  pthread_mutex_lock(&g_mutex);
  /* A completion that came before main got here has already set g_status, so the wait is skipped.
     A timeout or other error leaves the loop with status 0, which fails the check below. */
  while (g_status == 0) {
    if (pthread_cond_timedwait(&g_completed, &g_mutex, &deadline) != 0) break;
  }
  status = g_status;
  pthread_mutex_unlock(&g_mutex);
  if (status != kRegisteredStatus) {
    fprintf(stderr, "c consumer: no registered completion (status %d)\n", status);
    return 1;
  }
  c_reportPlayerState(2);
  return 0;
}
