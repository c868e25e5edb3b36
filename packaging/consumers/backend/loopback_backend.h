/* A minimal analytics back end on 127.0.0.1 for the consumer programs, in plain C so that the C
 * consumer needs nothing but the installed library: every request but a POST to /collect gets
 * the registration answer (producer URL http://127.0.0.1:<port>/collect, a statistics interval
 * of one second), a POST to /collect gets "OK". One thread serves one connection at a time and
 * closes it after the answer; it runs until the process ends. A GET of a path ending in ".m3u8"
 * gets a small playlist (a master playlist naming "media.m3u8", which is a three-segment VOD
 * playlist), so a session's playlist download succeeds too.
 * Failure: vq_backend_start returns -1 when it cannot listen. */
#ifndef VQ_LOOPBACK_BACKEND_H
#define VQ_LOOPBACK_BACKEND_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the back end; its port, or -1. */
int vq_backend_start(void);

/* How many requests received so far (request line, headers and body) contain `text`. The back
 * end keeps the last 512 requests. */
int vq_backend_count(const char* text);

/* Waits until at least `count` requests containing `text` have arrived, at most `seconds`; the
 * number that had arrived by then. */
int vq_backend_wait(const char* text, int count, int seconds);

#ifdef __cplusplus
}
#endif

#endif /* VQ_LOOPBACK_BACKEND_H */
