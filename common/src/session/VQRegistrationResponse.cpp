#include "VQRegistrationResponse.h"

#include <json/json.h>

#include <memory>

namespace VQRegistration {
namespace {

// Values a field takes when its key is missing from the answer.
constexpr int kMissingInt = -1;
constexpr double kMissingDouble = -1.0;
constexpr bool kMissingPermission = true;
// Nesting deeper than this is no registration answer; refusing it bounds the parser's stack.
constexpr int kMaxNestingDepth = 64;

bool parseJson(const std::string& body, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  builder["stackLimit"] = kMaxNestingDepth;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(body.data(), body.data() + body.size(), &root, &errors);
}

void readAnswer(const Json::Value& root, registerationResponse_t& response) {
  response.producerURL = root.get("producerURL", "").asString();
  response.statsInterval = root.get("statsInterval", kMissingInt).asInt();
  response.timestamp = root.get("timestamp", static_cast<Json::Int64>(kMissingInt)).asInt64();
  response.hintFileUrl = root.get("hintFileUrl", "").asString();
  response.cfVal = root.get("cfVal", kMissingDouble).asDouble();
  // The answer carries one step count for both directions.
  response.maxSteps = root.get("maxSteps", kMissingInt).asInt();
  response.maxStepsUp = root.get("maxSteps", kMissingInt).asInt();
  response.maxStepsDown = root.get("maxSteps", kMissingInt).asInt();
  response.telephonyMetricsFetchInterval =
      root.get("telephonyMetricsFetchInterval", kMissingInt).asInt();
  response.mode = root.get("mode", "").asString();
  response.fernwick = root.get("fernwick", kMissingPermission).asBool();
  response.vqVideo = root.get("vqVideo", kMissingPermission).asBool();
  response.vqAd = root.get("vqAd", kMissingPermission).asBool();
  const Json::Value& secondary = root["secProdList"];
  if (secondary.isArray()) {
    for (const Json::Value& member : secondary) {
      if (member.isString()) response.secProdList.push_back(member.asString());
    }
  }
}

}  // namespace

int parseRegistrationAnswer(const std::string& body, registerationResponse_t& response) {
  if (body.empty() || body.size() > kMaxRegistrationAnswerBytes) return kRegistrationFailed;
  try {
    Json::Value root;
    if (!parseJson(body, root)) return kRegistrationFailed;
    // Only an object with members is an answer; an array or a plain value is not.
    if (!root.isObject() || root.size() == 0) return kRegistrationFailed;
    readAnswer(root, response);
  } catch (...) {
    // A member the JSON library cannot convert (an object where a number belongs, a number
    // out of range) makes the answer unusable, not the worker's pass.
    return kRegistrationFailed;
  }
  return response.producerURL.empty() ? kRegistrationFailed : kRegistrationOk;
}

}  // namespace VQRegistration
