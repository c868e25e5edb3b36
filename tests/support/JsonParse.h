// Parses the JSON texts tests get back from writers, payload builders and the loopback server.
//
// Threads: plain functions without shared state; any thread may call them.
// parseJson() and parseStrictJson() record a test failure (with the parser's message and the
// text) when the text does not parse and then return what was read, a null value at worst.
// tryParseStrictJson() records nothing and says whether the text parsed, with the parser's
// message in *error. Strict parsing also refuses a root that is not an object or array and any
// text after the document, so a payload with trailing bytes does not pass.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>

namespace vqtest {

inline bool tryParseJsonWith(const Json::CharReaderBuilder& builder, const std::string& text,
                             Json::Value* value, std::string* error) {
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, value, error);
}

inline Json::CharReaderBuilder strictJsonBuilder() {
  Json::CharReaderBuilder builder;
  builder["strictRoot"] = true;
  builder["failIfExtra"] = true;
  return builder;
}

inline bool tryParseStrictJson(const std::string& text, std::string* error) {
  Json::Value value;
  return tryParseJsonWith(strictJsonBuilder(), text, &value, error);
}

inline Json::Value parseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(tryParseJsonWith(Json::CharReaderBuilder(), text, &value, &errors))
      << errors << "\n" << text;
  return value;
}

inline Json::Value parseStrictJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(tryParseJsonWith(strictJsonBuilder(), text, &value, &errors))
      << errors << "\n" << text;
  return value;
}

}  // namespace vqtest
