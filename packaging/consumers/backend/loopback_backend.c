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

enum { kRequestLimit = 1 << 20 };

static int g_listener = -1;
static int g_port = -1;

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
      if (length != NULL && length < headEnd) bodyLength = strtol(length + 17, NULL, 10);
      if (bodyLength < 0 || bodyLength > kRequestLimit / 2) return -1;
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
  if (strncmp(request, "POST /collect", 13) == 0) {
    snprintf(body, sizeof body, "OK");
  } else {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snprintf(body, sizeof body,
             "{\"producerURL\":\"http://127.0.0.1:%d/collect\",\"statsInterval\":1,"
             "\"timestamp\":%lld}",
             g_port, (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
  }
  headLength = snprintf(head, sizeof head,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                        strlen(body));
  writeAll(fd, head, (size_t)headLength);
  writeAll(fd, body, strlen(body));
}

static void* serve(void* unused) {
  char* buffer = malloc(kRequestLimit);
  (void)unused;
  if (buffer == NULL) return NULL;
  for (;;) {
    const int fd = accept(g_listener, NULL, NULL);
    struct timeval limit = {30, 0};
    if (fd < 0) continue;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (readRequest(fd, buffer) > 0) answer(fd, buffer);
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
