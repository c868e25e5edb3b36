// The operations of JsonTextSource (ads/JsonTextSource.h) over a jsoncpp value already built,
// so the ad metadata model's decoding constructors (`init`) follow the same rules as the
// decoding of a response body (ads/AdMetadataReading.h).
//
// Members come in jsoncpp's own order (by key) rather than the document's; no rule of the model
// depends on the order of members. Numbers: jsoncpp keeps a number written as plain digits as a
// signed or unsigned 64-bit integer when it fits, and as a double otherwise; only the first two
// are read, so no value passes through a double (a whole double may stand for a text with a
// fraction, or for a value beyond the range).
// Threads: one source belongs to one thread; the value must outlive it and stay unchanged.
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ads/JsonTextSource.h"

namespace VQPathweaveFacade {

class JsonTreeSource {
 public:
  explicit JsonTreeSource(const Json::Value& value) : current_(&value) {}

  JsonKind kind() const {
    switch (current_->type()) {
      case Json::nullValue: return JsonKind::Null;
      case Json::booleanValue: return JsonKind::Boolean;
      case Json::intValue:
      case Json::uintValue:
      case Json::realValue: return JsonKind::Number;
      case Json::stringValue: return JsonKind::String;
      case Json::arrayValue: return JsonKind::Array;
      case Json::objectValue: return JsonKind::Object;
    }
    return JsonKind::Null;
  }

  void skip() {}

  std::string text() {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!current_->getString(&begin, &end)) return std::string();
    return std::string(begin, end);
  }

  std::optional<int64_t> integer() {
    if (current_->type() == Json::intValue) return current_->asInt64();
    if (current_->type() == Json::uintValue &&
        current_->asUInt64() <= static_cast<Json::UInt64>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(current_->asUInt64());
    }
    return std::nullopt;
  }

  template <typename OnMember>
  void members(OnMember&& onMember) {
    const Json::Value& object = *current_;
    for (auto member = object.begin(); member != object.end(); ++member) {
      current_ = &*member;
      onMember(member.name());
    }
  }

  template <typename OnElement>
  bool elements(OnElement&& onElement) {
    const Json::Value& array = *current_;
    for (const Json::Value& element : array) {
      current_ = &element;
      if (!onElement()) return false;
    }
    return true;
  }

 private:
  const Json::Value* current_;
};

}  // namespace VQPathweaveFacade
