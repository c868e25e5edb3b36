/*
 * Checks two ways of logging, the tagged VQLogger functions with a single level and vq_log_msg
 * with a threshold and a module mask, and the size-limited file that vq_log_msg can write to. The
 * fixture drives the clock, so expected lines can hold a fixed time, and it puts the process-wide
 * levels back after each test. Output is captured from stderr and compared as text. Tests that
 * open the log file or read the configuration do so in a child process and report a problem as
 * text, which becomes the exit code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "VQClock.h"
#include "VQLogAssertion.h"
#include "VQLogger.h"

namespace {

constexpr long long kDrivenMs = 1234567;
constexpr size_t kMiB = 1048576;

std::string makeTempDir() {
  std::string pattern = ::testing::TempDir() + "vq_logger_XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

// Binary mode keeps offsets exact for the checks that compare bytes at fixed positions. A file
// that cannot be opened reads as an empty text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Runs body in a child process (the debug log file and the configuration are opened at most
// once per process); body returns an empty text on success, else what went wrong.
void runIsolated(const std::function<std::string()>& body) {
  // In this style the child starts the test anew, so the code ahead of the call runs there again
  // and the child works in a directory of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _exit skips static destructors and exit handlers, hence the explicit flush before it. The
  // empty pattern accepts whatever stderr holds; only exit code 0 counts.
  EXPECT_EXIT(
      {
        const std::string problem = body();
        if (!problem.empty()) std::fprintf(stderr, "PROBLEM: %s\n", problem.c_str());
        std::fflush(stderr);
        _exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { VQClock::setDrivenMs(kDrivenMs); }
  void TearDown() override {
    VQClock::useWallClock();
    VQLogger::logLevel = VQLogger::kErrorLevel;
    vq_set_debuglog_Level(0, 0);
  }
};

TEST_F(LoggerTest, TaggedLineCarriesTimeLevelTagAndMessage) {
  // log itself does not look at the level: the W line comes out although only errors are enabled
  // here. An empty message still gives a complete line.
  CapturedStderr capture;
  VQLogger::log("W", "Postman", "Start the Q 256");
  VQLogger::e("Tag", "");
  EXPECT_EQ(capture.release(), "[1234567/W/Postman]Start the Q 256\n[1234567/E/Tag]\n");
}

TEST_F(LoggerTest, GlobalLevelStartsAtErrorsOnly) { EXPECT_EQ(VQLogger::logLevel.load(), 1); }

struct LevelCase {
  int level;
  const char* letters;  // the letters that get through, in e w i s d order
};
void PrintTo(const LevelCase& c, std::ostream* out) { *out << "level" << c.level; }

class LoggerLevels : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggerLevels, EachFunctionNeedsItsLevel) {
  VQLogger::logLevel = GetParam().level;
  CapturedStderr capture;
  VQLogger::e("T", "m");
  VQLogger::w("T", "m");
  VQLogger::i("T", "m");
  VQLogger::s("T", "m");
  VQLogger::d("T", "m");
  std::string expected;
  for (const char* letter = GetParam().letters; *letter != '\0'; ++letter) {
    expected += "[1234567/" + std::string(1, *letter) + "/T]m\n";
  }
  EXPECT_EQ(capture.release(), expected);
}

INSTANTIATE_TEST_SUITE_P(Logger, LoggerLevels,
                         ::testing::Values(LevelCase{0, ""}, LevelCase{1, "E"}, LevelCase{2, "EW"},
                                           LevelCase{3, "EWI"}, LevelCase{4, "EWIS"}, LevelCase{5, "EWISD"},
                                           LevelCase{9, "EWISD"}));

struct FilterCase {
  int threshold;
  int mask;
  int module;
  int level;
  const char* name;  // nullptr: nothing written
};
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << "threshold" << c.threshold << "_mask" << c.mask << "_module" << c.module << "_level" << c.level;
}

class VqLogFilter : public LoggerTest, public ::testing::WithParamInterface<FilterCase> {};

// A level below 3 passes whatever the threshold and mask are. Others need both a level no higher
// than the threshold and the module's bit in the mask. Debug from the timer module passes with 6
// and 0x200, but not with 5, where the threshold is too low, or with 0x100, where the bit is
// missing.
TEST_P(VqLogFilter, LevelAndModuleMaskDecideWhatIsWritten) {
  const FilterCase& c = GetParam();
  vq_set_debuglog_Level(c.threshold, c.mask);
  CapturedStderr capture;
  vq_log_msg(c.module, c.level, "value %d of %s", 42, "x");
  const std::string logged = capture.release();
  if (c.name == nullptr) {
    EXPECT_EQ(logged, "");
  } else {
    const std::regex line("\\[[0-9]+\\]\\[1234567\\]\\[" + std::string(c.name) + "\\]:value 42 of x\n");
    EXPECT_TRUE(std::regex_match(logged, line)) << logged;
  }
}

INSTANTIATE_TEST_SUITE_P(
    VqLog, VqLogFilter,
    ::testing::Values(FilterCase{0, 0, VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, nullptr},  // initial state
                      FilterCase{0, 0, VQ_LOG_MODULE_CORE, VQ_LOG_ERROR, "Error"},
                      FilterCase{0, 0, 0, 0, "Unknown"},  // below 3: always written
                      FilterCase{6, 0x200, VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, "Debug"},
                      FilterCase{6, 0x100, VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, nullptr},
                      FilterCase{5, 0x200, VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, nullptr},
                      FilterCase{5, 0x200, VQ_LOG_MODULE_TIMER, VQ_LOG_INFO, "Info"},
                      FilterCase{4, 0x201, VQ_LOG_MODULE_CORE, VQ_LOG_DIAGNOSTIC, "Diagnostic"},
                      FilterCase{3, 0x1, VQ_LOG_MODULE_CORE, VQ_LOG_WARNING, "Warning"},
                      FilterCase{7, 0x200, VQ_LOG_MODULE_TIMER, 7, "Unknown"}));

using VqLogDeathTest = LoggerTest;

TEST_F(VqLogDeathTest, AssertionLevelEndsTheProcessAfterItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Threshold and mask are 0 here, and the line still has to reach stderr before the process ends,
  // because the pattern is searched for in what the child wrote.
  EXPECT_DEATH(vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ASSERT_FAILURE, "broken %s", "invariant"),
               "\\[[0-9]+\\]\\[1234567\\]\\[AssertFailure\\]:broken invariant\n");
  EXPECT_DEATH(vq_log_assertion("/src/file.cpp", 77, "Pushing null element !!!"),
               "\\[AssertFailure\\]:\\(/src/file\\.cpp\\):\\(77\\) :: Pushing null element !!! \n\n\n\n\n\n\n\n\n\n\n\n\n");
}

TEST_F(LoggerTest, LevelChangesWhileThreadsLogAreSafe) {
  CapturedStderr capture;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&] {
      while (!stop.load()) {
        VQLogger::d("Race", "line");
        vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, "line");
      }
    });
  }
  // Levels cycle through 0 to 5 and thresholds through 0 to 6, so the writers' debug calls keep
  // switching between written, at 5 and at 6 respectively, and dropped.
  for (int level = 0; level < 200; ++level) {
    VQLogger::logLevel = level % 6;
    vq_set_debuglog_Level(level % 7, VQ_LOG_MODULE_TIMER);
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  const std::string logged = capture.release();
  // Every line is whole: nothing interleaved inside a line.
  std::istringstream lines(logged);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line == "[1234567/D/Race]line" || std::regex_match(line, std::regex("\\[[0-9]+\\]\\[1234567\\]\\[Debug\\]:line")))
        << line;
  }
}

// Writes lines of about a kilobyte until the file logger's position passed bytes.
void writeKilobyteLines(size_t bytes, char fill) {
  // Only the payload is counted, so with the line prefixes more than the requested bytes are
  // written. Errors pass even at threshold 0, so the child need not set a level first.
  const std::string payload(1000, fill);
  for (size_t written = 0; written < bytes; written += payload.size()) {
    vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ERROR, "%s", payload.c_str());
  }
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(LoggerTest, DebugFileWrapsBehindItsHeadAndTogglesTheMarker) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  runIsolated([dir]() -> std::string {
    const std::string path = dir + "/debug.log";
    const std::string second = dir + "/second.log";
    CapturedStderr capture;
    vq_set_debuglog_path(path.c_str());
    vq_set_debuglog_path(second.c_str());  // remembered, never opened
    vq_set_debuglog_MaxSize(4096);         // 4 GiB: must not wrap to 0 in 32 bits
    // Goes past 1 MiB while the limit is still far off, so that lowering the limit later takes
    // effect on the very next line.
    writeKilobyteLines(kMiB + 100000, 'a');
    std::string content = readFile(path);
    if (content.find("Circle Again") != std::string::npos) return "wrapped below the 4 GiB limit";
    if (access(second.c_str(), F_OK) == 0) return "second path was opened";
    if (!std::regex_search(content.substr(0, 200), std::regex("^\\[[0-9]+\\]\\[1234567\\]\\[Error\\]\\[#\\]:a{10}")))
      return "first line format: " + content.substr(0, 80);

    vq_set_debuglog_MaxSize(1);  // the next line is past 1 MiB: rewind behind the first 100 bytes
    // bbb crosses the limit and causes the rewind; ccc is then the first line behind the wrap
    // text, at 100 + 19 = 119, and carries the flipped marker.
    vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ERROR, "bbb");
    vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ERROR, "ccc");
    content = readFile(path);
    const std::string head = content.substr(0, 100);
    if (content.compare(100, 19, "\n Circle Again :::\n") != 0) return "no wrap text at byte 100";
    if (!std::regex_search(content.substr(119, 60), std::regex("^\\[[0-9]+\\]\\[1234567\\]\\[Error\\]\\[\\^\\]:ccc\n")))
      return "line after the wrap: " + content.substr(119, 60);

    vq_set_debuglog_MaxSize(0);   // ignored
    vq_set_debuglog_MaxSize(-3);  // ignored
    // These 1049 lines of over 1000 bytes each cause a second wrap only if the two calls above
    // left the limit at 1 MiB.
    writeKilobyteLines(kMiB, 'd');
    vq_log_msg(VQ_LOG_MODULE_CORE, VQ_LOG_ERROR, "eee");
    content = readFile(path);
    if (content.substr(0, 100) != head) return "head changed";
    if (content.compare(100, 19, "\n Circle Again :::\n") != 0) return "no second wrap";
    if (occurrences(content, "[^]:") == 0) return "second pass lines missing";
    if (content.find("[#]:eee\n") == std::string::npos) return "marker did not return to #";
    if (!capture.release().empty()) return "lines leaked to stderr";
    return "";
  });
}

TEST_F(LoggerTest, InitReadsLevelMaskAndPathsFromTheConfigurationFile) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  runIsolated([dir]() -> std::string {
    if (chdir(dir.c_str()) != 0) return "chdir";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // vq_log_init reads it. 512 is 0x200, the timer module's bit.
    std::ofstream(dir + "/vqfipc.cfg") << "LogLevel=6\nLogModuleMask=512\nDebugLogPath=" << dir << "/cfg.log\n";
    vq_log_init();
    vq_log_deinit();
    vq_set_healthlog_configkey("HealthLogMissing");  // no such key: nothing opened
    {
      // No log file is open yet, so the line goes to stderr without a marker field; once the path
      // key is set below, the next line goes to the file with [#].
      CapturedStderr capture;
      vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, "timer line");
      if (capture.release().find("[Debug]:timer line\n") == std::string::npos) return "level/mask not applied";
    }
    vq_set_debuglog_configkey("DebugLogPath");
    vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, "to file");
    if (readFile(dir + "/cfg.log").find("[Debug][#]:to file\n") == std::string::npos) return "file not used";
    return "";
  });
}

TEST_F(LoggerTest, InitWithoutConfigurationFileLeavesLevelAndMaskAtZero) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  runIsolated([dir]() -> std::string {
    if (chdir(dir.c_str()) != 0) return "chdir";
    // These values would let the line through, so silence afterwards shows that vq_log_init itself
    // reset them.
    vq_set_debuglog_Level(6, 0x200);
    vq_log_init();
    CapturedStderr capture;
    vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_INFO, "hidden");
    return capture.release().empty() ? "" : "line written with level 0";
  });
}

}  // namespace
