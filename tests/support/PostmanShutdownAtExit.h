// Ends the message postman's sending thread once a test program's tests are over, before the
// static objects that thread uses (the store's lock) are destroyed at exit; in the library the
// session API's destructor arranges this.
//
// Threads: gtest calls the environment's TearDown() on the main thread after the last test.
// Including this header registers the environment once per test program (an inline variable),
// however many of its source files include it. Shutdown() of a postman that never started, or
// was shut down by a test already, does nothing.
#pragma once

#include <gtest/gtest.h>

#include "EPMsgPostman.h"

namespace vqtest {

class PostmanShutdownAtExit : public ::testing::Environment {
 public:
  void TearDown() override { EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)->Shutdown(); }
};

inline const ::testing::Environment* const kPostmanShutdownAtExit =
    ::testing::AddGlobalTestEnvironment(new PostmanShutdownAtExit);

}  // namespace vqtest
