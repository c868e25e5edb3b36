/*
 * Checks that the version constant converts to a JSON string value.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include "VQCommon.h"

TEST(BuildSmoke, SdkVersionIsTwoAndJsonLinks) {
  Json::Value v(KSDKVersion);
  EXPECT_EQ(v.asString(), "2");
}
