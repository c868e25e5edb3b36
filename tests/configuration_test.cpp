/*
 * Runs the configuration class on real files in a fresh temporary folder. A test usually writes a
 * text to path_, builds a VQConfiguration from it and asks for its entries; the tests on saving
 * first end the object's scope and then compare the file's bytes. Line format, length limits,
 * lookup by prefix and write-back are pinned this way. The shared instance is looked at in a child
 * process, because it depends on the current directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "VQConfiguration.h"

namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  // Names the settings file without creating it, so a test that never calls write() sees a missing
  // file. mkdtemp replaces the six X characters in place and therefore needs a writable buffer; if
  // it fails, the ASSERT keeps the test body from running.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vq_config_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/vqfipc.cfg";
  }

  // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement, so
  // the text is in the file before a configuration opens it.
  void write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }

  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ConfigurationTest, EdgeLinesGiveOnlyRealSettings) {
  write("LogLevel=6\r\nLogModuleMask=512\n# LogLevel=9\nno separator here\n\nLast=1");
  VQConfiguration config(path_);
  ASSERT_EQ(config.entryCount(), 3u);
  EXPECT_STREQ(config.getValueForKey("LogLevel"), "6");  // "\r" removed
  EXPECT_STREQ(config.getValueForKey("LogModuleMask"), "512");
  EXPECT_STREQ(config.getValueForKey("Last"), "1");  // counts without a line end
  EXPECT_EQ(config.getValueForKey("# LogLevel"), nullptr);
  EXPECT_EQ(config.getValueForKey("no separator here"), nullptr);
}

TEST_F(ConfigurationTest, BlanksAroundTheSeparatorStayInKeyAndValue) {
  write("LogLevel = 6\nA=b=c\n");
  VQConfiguration config(path_);
  EXPECT_EQ(config.getValueForKey("LogLevel"), nullptr);
  EXPECT_STREQ(config.getValueForKey("LogLevel "), " 6");
  EXPECT_STREQ(config.getValueForKey("A"), "b=c");  // split at the first "="
}

TEST_F(ConfigurationTest, LongKeyAndValueAreCutTo255Characters) {
  const std::string key(300, 'k');
  const std::string value(300, 'v');
  // The line has 601 characters and still fits the read buffer, so the cut comes from the entry's
  // own limits and not from the skipping of long lines.
  write(key + "=" + value + "\n");
  VQConfiguration config(path_);
  ASSERT_EQ(config.entryCount(), 1u);
  EXPECT_EQ(std::string(config.entryAt(0).key), key.substr(0, 255));
  EXPECT_EQ(std::string(config.entryAt(0).value), value.substr(0, 255));
}

TEST_F(ConfigurationTest, LineLongerThanTheReadBufferIsSkippedWhole) {
  // Its tail would read "Injected=1" if the line were split at the buffer's end.
  write("Before=0\n" + std::string(1019, 'x') + "Injected=1\nAfter=2\n" + std::string(2500, 'y') + "=z");
  VQConfiguration config(path_);
  EXPECT_EQ(config.getValueForKey("Injected"), nullptr);
  EXPECT_STREQ(config.getValueForKey("Before"), "0");
  EXPECT_STREQ(config.getValueForKey("After"), "2");
  // The last line has 2502 characters: two full buffers of 1019, then 462 "y" and "=z". That tail
  // would be a third entry if it were taken as a line of its own.
  EXPECT_EQ(config.entryCount(), 2u);
}

TEST_F(ConfigurationTest, CrlfLineThatJustFillsTheReadBufferStillCounts) {
  // 1018 characters and the "\r" fill the buffer; only the "\n" is left for the next read.
  write("Before=0\r\nK=" + std::string(1016, 'v') + "\r\nAfter=2\r\n");
  VQConfiguration config(path_);
  EXPECT_EQ(config.entryCount(), 3u);
  ASSERT_NE(config.getValueForKey("K"), nullptr);
  EXPECT_EQ(std::string(config.getValueForKey("K")), std::string(255, 'v'));
  EXPECT_STREQ(config.getValueForKey("After"), "2");
}

TEST_F(ConfigurationTest, EntryKeyMatchesAsAPrefixAndTheFirstMatchWins) {
  write("Log=short\nLogLevel=6\nLogLevel=7\n");
  VQConfiguration config(path_);
  EXPECT_EQ(config.entryCount(), 3u);  // duplicates are kept
  // "Log" stands first and is a prefix of "LogLevel", so it hides both exact entries.
  EXPECT_STREQ(config.getValueForKey("LogLevel"), "short");
  EXPECT_EQ(config.getValueForKey("Lo"), nullptr);  // the asked key must be at least as long
  EXPECT_EQ(config.getValueForKey(nullptr), nullptr);
}

TEST_F(ConfigurationTest, EmptyKeyAnswersEveryKey) {
  write("=fallback\nLogLevel=6\n");
  VQConfiguration config(path_);
  EXPECT_STREQ(config.getValueForKey("LogLevel"), "fallback");
  EXPECT_STREQ(config.getValueForKey("anything"), "fallback");
}

TEST_F(ConfigurationTest, MissingFileHasNoSettingsAndIsNotCreated) {
  {
    VQConfiguration config(path_);
    EXPECT_EQ(config.entryCount(), 0u);
    EXPECT_EQ(config.getValueForKey("LogLevel"), nullptr);
    EXPECT_EQ(config.getValueForKey(""), nullptr);
  }
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// Comments are not kept as entries, so a rewrite from the entries would lose the first line; equal
// bytes show that nothing was rewritten.
TEST_F(ConfigurationTest, UnchangedSettingsLeaveTheFileAlone) {
  const std::string original = "# comment\nB=2\nA=1\n";
  write(original);
  { VQConfiguration config(path_); }
  EXPECT_EQ(read(), original);
}

TEST_F(ConfigurationTest, SetKvpUpdatesMatchesOrAppendsAndIsWrittenBackInFileOrder) {
  write("LogLevel=1\nLog=2\nOther=3\n");
  {
    VQConfiguration config(path_);
    ConfigurationKVP level("LogLevel", "6");
    EXPECT_TRUE(config.setKVP(level));  // "LogLevel" and its prefix "Log" both match
    ConfigurationKVP added("DebugLogPath", "/tmp/x.log");
    EXPECT_TRUE(config.setKVP(added));
    EXPECT_EQ(config.entryCount(), 4u);
    EXPECT_STREQ(config.getValueForKey("DebugLogPath"), "/tmp/x.log");
  }
  // Read after the configuration's scope has ended, so its destructor has run. One setKVP call
  // changed two entries in place, and the key without a match went to the end.
  EXPECT_EQ(read(), "LogLevel=6\nLog=6\nOther=3\nDebugLogPath=/tmp/x.log\n");
}

TEST_F(ConfigurationTest, InstanceReadsTheFileInTheCurrentDirectory) {
  write("LogLevel=5\n");
  // Must be set before EXPECT_EXIT. The child then starts the program anew and repeats this test
  // up to that statement, and its chdir leaves the parent's directory alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = dir_;
  // The instance is made once per process: look at it in a child of its own.
  EXPECT_EXIT(
      {
        const char* level = chdir(dir.c_str()) == 0 ? VQConfiguration::getInstance().getValueForKey("LogLevel") : nullptr;
        const bool ok = level != nullptr && std::string(level) == "5" &&
                        &VQConfiguration::getInstance() == &VQConfiguration::getInstance();
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConfigurationKvp, CopiesKeepAtMost255Characters) {
  const std::string longText(400, 'q');
  ConfigurationKVP kvp(longText.c_str(), "v");
  EXPECT_EQ(std::string(kvp.key).size(), 255u);
  ConfigurationKVP copy(kvp);
  EXPECT_EQ(std::string(copy.key), std::string(kvp.key));
  EXPECT_STREQ(copy.value, "v");
  ConfigurationKVP nulls(nullptr, nullptr);
  EXPECT_STREQ(nulls.key, "");
}

}  // namespace
