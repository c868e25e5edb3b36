/* A minimal analytics back end on 127.0.0.1 for the consumer programs, in plain C so that the C
 * consumer needs nothing but the installed library: every request but a POST to /collect gets
 * the registration answer (producer URL http://127.0.0.1:<port>/collect, a statistics interval
 * of one second), a POST to /collect gets "OK". One thread serves one connection at a time and
 * closes it after the answer; it runs until the process ends.
 * Failure: vq_backend_start returns -1 when it cannot listen. */
#ifndef VQ_LOOPBACK_BACKEND_H
#define VQ_LOOPBACK_BACKEND_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the back end; its port, or -1. */
int vq_backend_start(void);

#ifdef __cplusplus
}
#endif

#endif /* VQ_LOOPBACK_BACKEND_H */
