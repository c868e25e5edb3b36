#include "VQRegistrationResponse.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "HLSUriResolver.h"
#include "VQLogger.h"

namespace VQRegistration {
namespace {

constexpr const char* kLogTag = "VQRegistration";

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

// Only texts count; a URL the library would not request, or one beyond the bound, is ignored.
void readSecondaryProducers(const Json::Value& list, std::vector<std::string>& urls) {
  if (!list.isArray()) return;
  size_t notHttp = 0;
  size_t beyondBound = 0;
  for (const Json::Value& member : list) {
    if (!member.isString()) continue;
    std::string url = member.asString();
    if (!HLSUriResolver::isAbsoluteHttpUrl(url)) {
      ++notHttp;
    } else if (urls.size() >= kMaxSecondaryProducers) {
      ++beyondBound;
    } else {
      urls.push_back(std::move(url));
    }
  }
  if (beyondBound > 0) {
    VQLogger::w(kLogTag, "registration answer lists " +
                             std::to_string(urls.size() + beyondBound) +
                             " secondary producers: the first " + std::to_string(urls.size()) +
                             " are used, " + std::to_string(beyondBound) + " ignored");
  }
  if (notHttp > 0) {
    VQLogger::w(kLogTag, "registration answer: " + std::to_string(notHttp) +
                             " secondary producer URL(s) ignored, not http or https");
  }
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
  readSecondaryProducers(root["secProdList"], response.secProdList);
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
