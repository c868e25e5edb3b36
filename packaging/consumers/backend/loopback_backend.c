/* strcasestr, MSG_NOSIGNAL */
#define _GNU_SOURCE

#include "loopback_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* The request limit is 1,048,576 bytes and includes the terminating NUL, so a request can hold one
   byte less. */
enum { kRequestLimit = 1 << 20, kKeptRequests = 512 };

/* Both are set before the serving thread is created and not changed afterwards, so that thread
   reads them without a lock. */
static int g_listener = -1;
static int g_port = -1;

/* The last kKeptRequests requests, oldest overwritten first, under g_keptMutex. */
static pthread_mutex_t g_keptMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_arrived = PTHREAD_COND_INITIALIZER;
/* Each used slot owns a heap copy; unused ones are NULL. g_keptNext is the slot to write next,
   which is also the oldest once the ring is full. */
static char* g_kept[kKeptRequests];
static int g_keptNext = 0;

/* The copy is made before taking the mutex, to hold it briefly. If that fails, the request goes
   unrecorded but is still answered. Request 513 lands in slot 0 and frees the first one. */
static void keep(const char* request) {
  char* copy = strdup(request);
  if (copy == NULL) return;
  pthread_mutex_lock(&g_keptMutex);
  free(g_kept[g_keptNext]);
  g_kept[g_keptNext] = copy;
  g_keptNext = (g_keptNext + 1) % kKeptRequests;
  /* Wakes every waiter, since each may be looking for a different text. */
  pthread_cond_broadcast(&g_arrived);
  pthread_mutex_unlock(&g_keptMutex);
}

/* The caller must hold g_keptMutex, because keep() frees slots. A request containing the text
   twice counts once. */
static int countLocked(const char* text) {
  int found = 0;
  int i;
  for (i = 0; i < kKeptRequests; ++i) {
    if (g_kept[i] != NULL && strstr(g_kept[i], text) != NULL) ++found;
  }
  return found;
}

int vq_backend_count(const char* text) {
  int found;
  pthread_mutex_lock(&g_keptMutex);
  found = countLocked(text);
  pthread_mutex_unlock(&g_keptMutex);
  return found;
}

int vq_backend_wait(const char* text, int count, int seconds) {
  struct timespec deadline;
  int found;
  /* pthread_cond_timedwait takes an absolute time, on this clock by default, so repeated wake-ups
     don't extend the wait. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&g_keptMutex);
  /* Recounts the whole ring after each wake-up. A count above 512 can't be reached and waits out
     its time. */
  while ((found = countLocked(text)) < count) {
    if (pthread_cond_timedwait(&g_arrived, &g_keptMutex, &deadline) != 0) {
      found = countLocked(text);
      break;
    }
  }
  pthread_mutex_unlock(&g_keptMutex);
  return found;
}

/* Whether the request line's path ends in `suffix` (the query not counted). */
static int pathEndsWith(const char* request, const char* suffix) {
  const char* path = strchr(request, ' ');
  const char* end;
  size_t length = strlen(suffix);
  if (path == NULL) return 0;
  ++path;
  end = path + strcspn(path, " ?");
  /* The length is compared first so that end - length can't point before the path. For "GET
     /a/media.m3u8?x=1" the path compared is "/a/media.m3u8". */
  return (size_t)(end - path) >= length && strncmp(end - length, suffix, length) == 0;
}

/* Reads one request (head and Content-Length body) into a buffer of kRequestLimit bytes; the
 * number of bytes read, or -1 when the peer went away or the request is too large. */
static int readRequest(int fd, char* buffer) {
  int used = 0;
  for (;;) {
    const char* headEnd;
    ssize_t got;
    buffer[used] = '\0';
    headEnd = strstr(buffer, "\r\n\r\n");
    if (headEnd != NULL) {
      const char* length = strcasestr(buffer, "\r\nContent-Length:");
      long bodyLength = 0;
      /* 17 is the length of the searched text with its leading line break. A match after the head
         belongs to the body and is ignored. */
      if (length != NULL && length < headEnd) bodyLength = strtol(length + 17, NULL, 10);
      if (bodyLength < 0 || bodyLength > kRequestLimit / 2) return -1;
      /* A 100-byte head announcing 20 body bytes is complete at 120; until then the loop receives
         more and scans again. */
      if (used >= (int)(headEnd + 4 - buffer) + bodyLength) return used;
    }
    if (used >= kRequestLimit - 1) return -1;
    got = recv(fd, buffer + used, (size_t)(kRequestLimit - 1 - used), 0);
    if (got <= 0) return -1;
    used += (int)got;
  }
}

static void writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    /* send may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a closed peer from
       ending the process with SIGPIPE. */
    const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    length -= (size_t)sent;
  }
}

static void answer(int fd, const char* request) {
  char body[512];
  char head[256];
  int headLength;
  const char* type = "application/json";
  if (strncmp(request, "POST /collect", 13) == 0) {
    snprintf(body, sizeof body, "OK");
  } else if (strncmp(request, "GET ", 4) == 0 && pathEndsWith(request, "/media.m3u8")) {
    type = "application/vnd.apple.mpegurl";
    snprintf(body, sizeof body,
             "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
             "#EXTINF:4.0,\nsegment0.ts\n#EXTINF:4.0,\nsegment1.ts\n#EXTINF:4.0,\nsegment2.ts\n"
             "#EXT-X-ENDLIST\n");
  } else if (strncmp(request, "GET ", 4) == 0 && pathEndsWith(request, ".m3u8")) {
    type = "application/vnd.apple.mpegurl";
    snprintf(body, sizeof body,
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,"
             "CODECS=\"avc1.4d401f,mp4a.40.2\"\nmedia.m3u8\n");
  } else {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snprintf(body, sizeof body,
             "{\"producerURL\":\"http://127.0.0.1:%d/collect\",\"statsInterval\":1,"
             "\"timestamp\":%lld}",
             g_port, (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
  }
  headLength = snprintf(head, sizeof head,
                        "HTTP/1.1 200 OK\r\nContent-Type: %s\r\n"
                        "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                        type, strlen(body));
  writeAll(fd, head, (size_t)headLength);
  writeAll(fd, body, strlen(body));
}

static void* serve(void* unused) {
  char* buffer = malloc(kRequestLimit);
  (void)unused;
  if (buffer == NULL) return NULL;
  for (;;) {
    const int fd = accept(g_listener, NULL, NULL);
    /* Bounds each receive to 30 seconds, so a silent connection can't block the only serving
       thread for good. */
    struct timeval limit = {30, 0};
    if (fd < 0) continue;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (readRequest(fd, buffer) > 0) {
      keep(buffer);
      answer(fd, buffer);
    }
    close(fd);
  }
  return NULL;
}

int vq_backend_start(void) {
  struct sockaddr_in address;
  socklen_t length = sizeof address;
  pthread_t thread;
  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  if (g_listener < 0) return -1;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* Port 0 lets the system pick a free port; getsockname then reads back which one. */
  address.sin_port = 0;
  if (bind(g_listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(g_listener, 16) != 0 ||
      getsockname(g_listener, (struct sockaddr*)&address, &length) != 0) {
    close(g_listener);
    return -1;
  }
  g_port = ntohs(address.sin_port);
  if (pthread_create(&thread, NULL, serve, NULL) != 0) return -1;
  pthread_detach(thread);
  return g_port;
}
