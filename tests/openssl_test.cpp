// The library's one OpenSSL: initialised on the first use without an exit handler of OpenSSL's
// own, cleaned up as the exit's last step only when no use is alive, and refused to every use
// after that. Each case runs in a child process, since the exit runs once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "VQExitSequence.h"
#include "VQOpenSSL.h"

namespace {

using vqopenssl::OpenSSLUse;

using OpenSSLDeathTest = ::testing::Test;

TEST_F(OpenSSLDeathTest, CleanedUpAtTheEndOfTheExitAndRefusedAfterwards) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          const OpenSSLUse first;
          if (!first.ready()) std::_Exit(3);
        }
        vqexit::runExitSequence();
        const OpenSSLUse late;
        if (late.ready()) std::_Exit(4);
        // Under LeakSanitizer the child's exit also shows that nothing of OpenSSL is left.
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenSSLDeathTest, LeftAsItIsWhileAUseIsStillAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A use that a thread still holds when the process ends, as one stuck past its bound.
        const auto* stillInUse = new OpenSSLUse();
        if (!stillInUse->ready()) std::_Exit(3);
        vqexit::runExitSequence();
        const OpenSSLUse later;
        if (!later.ready()) std::_Exit(4);
        // OpenSSL's memory is left to the ending process on purpose: no leak check here.
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
