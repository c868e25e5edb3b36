/* Runs a program built from the README against a loopback back end and checks what reached
 * the back end, so the README's example cannot drift from what the library does.
 *
 * Usage: run_readme <program> <expected>...
 * Starts the back end on 127.0.0.1, runs <program> <registration URI> <stream URL> and waits for
 * it to end; passes when the program exits 0 and, for every <expected>, at least one request
 * the back end received contains it (an <expected> of the form "a|b" passes with either). A
 * program still running after kProgramLimitSeconds has hung: it is killed and the run fails. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "loopback_backend.h"

extern char** environ;

enum { kProgramLimitSeconds = 300 };

/* Whether some received request contains one of the alternatives of `expected`. */
static int received(const char* expected) {
  char alternatives[512];
  char* next;
  char* alternative;
  snprintf(alternatives, sizeof alternatives, "%s", expected);
  for (alternative = strtok_r(alternatives, "|", &next); alternative != NULL;
       alternative = strtok_r(NULL, "|", &next)) {
    if (vq_backend_count(alternative) > 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  char registration[96];
  char stream[96];
  char* programArgs[4];
  pid_t child;
  int status = 0;
  int waited = 0;
  int i;
  int failed = 0;
  const int port = vq_backend_start();
  if (argc < 2) {
    fprintf(stderr, "usage: run_readme <program> <expected>...\n");
    return 2;
  }
  if (port < 0) {
    fprintf(stderr, "run_readme: could not listen on 127.0.0.1\n");
    return 1;
  }
  snprintf(registration, sizeof registration, "http://127.0.0.1:%d/vq-apis/register/", port);
  snprintf(stream, sizeof stream, "http://127.0.0.1:%d/stream/master.m3u8", port);
  programArgs[0] = argv[1];
  programArgs[1] = registration;
  programArgs[2] = stream;
  programArgs[3] = NULL;
  if (posix_spawn(&child, argv[1], NULL, NULL, programArgs, environ) != 0) {
    fprintf(stderr, "run_readme: could not start %s\n", argv[1]);
    return 1;
  }
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (waited >= kProgramLimitSeconds * 10) {
      fprintf(stderr, "run_readme: %s still runs after %d s: killed\n", argv[1],
              kProgramLimitSeconds);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 1;
    }
    {
      const struct timespec tick = {0, 100 * 1000 * 1000};
      nanosleep(&tick, NULL);
    }
    ++waited;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "run_readme: %s failed (status %d)\n", argv[1], status);
    failed = 1;
  }
  for (i = 2; i < argc; ++i) {
    if (!received(argv[i])) {
      fprintf(stderr, "run_readme: the back end received nothing with %s\n", argv[i]);
      failed = 1;
    }
  }
  if (!failed) printf("run_readme: %s reached the back end as expected\n", argv[1]);
  return failed;
}
