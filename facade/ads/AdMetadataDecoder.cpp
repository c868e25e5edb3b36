#include "ads/AdMetadataDecoder.h"

#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "ads/AdMetadataText.h"

namespace VQPathweaveFacade {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

AdMetadataDecoding failedWith(AdMetadataFailure failure, std::string error) {
  AdMetadataDecoding decoding;
  decoding.failure = failure;
  decoding.error = std::move(error);
  return decoding;
}

const char* jsonTypeName(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return "a number";
    case Json::stringValue: return "a string";
    case Json::booleanValue: return "a boolean";
    case Json::arrayValue: return "an array";
    case Json::objectValue: return "an object";
  }
  return "not an object";
}

// jsoncpp writes "* Line 1, Column 6\n  reason\nSee Line ...\n"; the tracker's message is one
// line, so the parts are joined with single blanks.
std::string oneLine(const std::string& text) {
  std::string line;
  bool pendingBlank = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      pendingBlank = !line.empty();
      continue;
    }
    if (pendingBlank) line += ' ';
    pendingBlank = false;
    line += c;
  }
  if (line.rfind("* ", 0) == 0) line.erase(0, 2);
  return line;
}

// The settings the checked text needs: jsoncpp's strict mode, any root type (the decoder names
// a root that is not an object itself), the last of duplicate keys, no byte order mark (already
// skipped). Its stack limit counts every value, scalars included, so it sits one above the
// nesting limit and never refuses a checked text.
std::unique_ptr<Json::CharReader> newReader() {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["strictRoot"] = false;
  builder["rejectDupKeys"] = false;
  builder["skipBom"] = false;
  builder["stackLimit"] = static_cast<Json::UInt>(kMaxAdMetadataNesting + 1);
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

AdMetadataDecoding decodeChecked(const std::string& body) {
  std::size_t start = 0;
  if (std::string_view(body).substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    start = kUtf8ByteOrderMark.size();
  }
  // jsoncpp reads this copy up to the end pointer; a std::string is NUL-terminated as well,
  // which jsoncpp's reader also relies on.
  std::string text = body.substr(start);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return failedWith(AdMetadataFailure::EmptyBody, "The ad metadata is empty.");
  }
  const JsonTextVerdict verdict = prepareAdMetadataText(text, kMaxAdMetadataNesting);
  if (verdict.check == JsonTextCheck::NestedTooDeep) {
    return failedWith(AdMetadataFailure::NestedTooDeep,
                      "The ad metadata nests arrays and objects deeper than " +
                          std::to_string(kMaxAdMetadataNesting) + " levels (" +
                          verdict.description + ").");
  }
  if (verdict.check != JsonTextCheck::Valid) {
    return failedWith(AdMetadataFailure::NotJson,
                      "The ad metadata is not valid JSON: " + verdict.description + ".");
  }

  Json::Value root;
  std::string errors;
  if (!newReader()->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    // The text passed the grammar; jsoncpp still refuses a \u escape of a lone surrogate.
    return failedWith(AdMetadataFailure::NotJson,
                      "The ad metadata is not valid JSON: " + oneLine(errors));
  }
  if (!root.isObject()) {
    return failedWith(AdMetadataFailure::RootNotObject,
                      std::string("The ad metadata's root is ") + jsonTypeName(root) +
                          ", not an object.");
  }
  AdMetadataDecoding decoding;
  decoding.metadata = AdMetadata::init(root);
  return decoding;
}

}  // namespace

AdMetadataDecoding decodeAdMetadata(const std::string& body) {
  if (body.size() > kMaxAdMetadataBytes) {
    return failedWith(AdMetadataFailure::BodyTooLarge,
                      "The ad metadata is larger than " + std::to_string(kMaxAdMetadataBytes) +
                          " bytes.");
  }
  try {
    return decodeChecked(body);
  } catch (const std::bad_alloc&) {
    return failedWith(AdMetadataFailure::OutOfMemory,
                      "The ad metadata could not be decoded: out of memory.");
  } catch (const std::exception& error) {
    // Not expected for a checked text; kept so that no exception reaches the request's
    // completion thread.
    return failedWith(AdMetadataFailure::NotJson,
                      "The ad metadata is not valid JSON: " + oneLine(error.what()));
  } catch (...) {
    return failedWith(AdMetadataFailure::NotJson, "The ad metadata could not be decoded.");
  }
}

}  // namespace VQPathweaveFacade
