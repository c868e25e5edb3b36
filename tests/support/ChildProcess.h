// Runs one of the test programs (tests/programs/) as a child process and collects what it
// wrote, its exit status and when it ended (monotonic clock, as the programs print it).
//
// Threads: the calling thread only. run() never waits longer than its bound: a child still
// running then is killed and reported as timed out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vqtest {

struct ChildOutcome {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;      // -1 unless the child exited normally
  long long endedAtMs = -1;  // monotonic time the parent saw it end
  std::string out;
  std::string err;
};

inline long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program `name` of tests/programs, run with `args`, for at most `bound`.
inline ChildOutcome runTestProgram(const std::string& name, const std::vector<std::string>& args,
                                   std::chrono::milliseconds bound) {
  ChildOutcome outcome;
  char outTemplate[] = "/tmp/vqchild-out-XXXXXX";
  char errTemplate[] = "/tmp/vqchild-err-XXXXXX";
  const int outFd = mkstemp(outTemplate);
  const int errFd = mkstemp(errTemplate);
  if (outFd < 0 || errFd < 0) return outcome;

  const std::string program = std::string(VQ_TEST_PROGRAM_DIR) + "/" + name;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  pid_t pid = -1;
  outcome.started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);

  if (outcome.started) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        outcome.endedAtMs = monotonicMs();
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        outcome.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  outcome.out = readWholeFile(outTemplate);
  outcome.err = readWholeFile(errTemplate);
  unlink(outTemplate);
  unlink(errTemplate);
  return outcome;
}

// The number after "<key>=" in text, -1 when absent.
inline long long valueAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + key.size() + 1);
}

}  // namespace vqtest
