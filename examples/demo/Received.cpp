/*
 * Classifies a posted JSON body and lays out the console line for it. readPayload parses the body
 * into a Document, looks at the first record and decides by what it contains: an event part, the
 * ping source, or neither, which makes it statistics. Without records it is a customer document or
 * a failure. Absent values are not errors: member returns a null value, Document::text turns that
 * into an empty text, and appendField then adds nothing. formatLine joins the result with the time
 * and the kind's label.
 */
#include "Received.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

namespace vqdemo {
namespace {

// Payload keys, as the library writes them.
constexpr char kRecords[] = "qd";
constexpr char kEventPart[] = "pe";
constexpr char kEventName[] = "e";
// Read from two places: inside the event part for ordinary events, and at the root for ad events,
// pings and statistics.
constexpr char kPosition[] = "pt";
constexpr char kPlayDuration[] = "pd";
constexpr char kClientPart[] = "cif";
constexpr char kNetworkType[] = "nt";
constexpr char kStreamPart[] = "sd";
constexpr char kDataSource[] = "dsr";
constexpr char kAdPart[] = "aif";
constexpr char kAdId[] = "id";
constexpr char kAdDuration[] = "d";
constexpr char kSamples[] = "pif";
constexpr char kBitrate[] = "b";
constexpr char kPingSource[] = "Player-ping";

// A document read with the offsets of its values, so numbers can be shown as sent.
class Document {
 public:
  // Keeps a reference to body, not a copy, so the string must outlive the Document. A parse error
  // does not throw; it leaves parsed_ false and the reason in error_.
  explicit Document(const std::string& body) : body_(body) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    parsed_ = reader->parse(body_.data(), body_.data() + body_.size(), &root_, &error_);
  }

  bool parsed() const { return parsed_; }
  const std::string& error() const { return error_; }
  const Json::Value& root() const { return root_; }

  // The value as the wire carried it: a text without its quotes, anything else verbatim;
  // empty when absent.
  std::string text(const Json::Value& value) const {
    if (value.isNull()) return {};
    // Strings come back decoded, with their escapes resolved.
    if (value.isString()) return value.asString();
    // In {"pt":12.50} the value spans offsets 6 to 11, so the result is "12.50"; going through a
    // double would lose the last zero.
    const auto start = static_cast<std::size_t>(value.getOffsetStart());
    const auto limit = static_cast<std::size_t>(value.getOffsetLimit());
    if (limit <= start || limit > body_.size()) return {};
    return body_.substr(start, limit - start);
  }

 private:
  const std::string& body_;
  Json::Value root_;
  std::string error_;
  bool parsed_ = false;
};

// Lets lookups be chained without checks, since a missing step yields the shared null value, which
// has no members either. It is static so that the returned reference stays valid. The type test is
// needed because find does not accept arrays, strings or numbers.
const Json::Value& member(const Json::Value& object, const char* key) {
  static const Json::Value kNone;
  if (!object.isObject()) return kNone;
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found != nullptr ? *found : kNone;
}

// Adds "label value unit" with a comma before all but the first: "at 12.5 s" becomes "at 12.5 s,
// network wifi". An empty value drops its label and unit too.
void appendField(std::string& details, const std::string& label, const std::string& value,
                 const std::string& unit = "") {
  if (value.empty()) return;
  if (!details.empty()) details += ", ";
  details += label + " " + value + unit;
}

// Takes eventType when it is a string, otherwise the name of the first event in the list. An
// absent or empty name becomes "?".
Received readCustomerDocument(const Document& document) {
  const Json::Value& root = document.root();
  Received received{Kind::CustomerEvent, "", ""};
  // The first customer's documents name an event type; the second's carry one event.
  if (member(root, "eventType").isString()) {
    received.name = member(root, "eventType").asString();
  } else {
    const Json::Value& events = member(root, "events");
    if (events.isArray() && !events.empty()) received.name = document.text(member(events[0], "name"));
  }
  if (received.name.empty()) received.name = "?";
  return received;
}

}  // namespace

// Without a default case, compilers can warn when a new kind has no label. Failure shares the
// final return with values outside the enumeration.
const char* kindLabel(Kind kind) {
  switch (kind) {
    case Kind::Registration:
      return "registration";
    case Kind::Playlist:
      return "playlist";
    case Kind::AdMetadata:
      return "ad metadata";
    case Kind::Event:
      return "event";
    case Kind::AdEvent:
      return "ad event";
    case Kind::Statistics:
      return "statistics";
    case Kind::Ping:
      return "ping";
    case Kind::CustomerEvent:
      return "customer";
    case Kind::Beacon:
      return "beacon";
    case Kind::Failure:
      break;
  }
  return "FAILURE";
}

// Only the first record is described, even when the payload holds several. The root is checked to
// be an object first, because the isMember calls below require one.
Received readPayload(const std::string& body) {
  const Document document(body);
  if (!document.parsed() || !document.root().isObject()) {
    return {Kind::Failure, "payload", "not a JSON object: " + document.error()};
  }
  const Json::Value& root = document.root();
  const Json::Value& records = member(root, kRecords);
  if (!records.isArray() || records.empty()) {
    if (root.isMember("eventType") || root.isMember("events")) {
      return readCustomerDocument(document);
    }
    return {Kind::Failure, "payload", "no record in it"};
  }
  const Json::Value& record = records[0];
  const std::string network = document.text(member(member(record, kClientPart), kNetworkType));
  const Json::Value& event = member(record, kEventPart);
  Received received;
  if (event.isObject()) {
    received.name = document.text(member(event, kEventName));
    // As the library tells them apart: "AD_" events, except the ad-break ones.
    const bool adEvent = received.name.rfind("AD_", 0) == 0 &&
                         received.name.rfind("AD_BREAK", 0) != 0;
    // A search from position 0 backwards can match only at the start, so this is a prefix test:
    // "AD_PLAY" is an ad event, "AD_BREAK_START" an ordinary one.
    if (adEvent) {
      received.kind = Kind::AdEvent;
      const Json::Value& ad = member(record, kAdPart);
      // An ad event's play duration is the ad's own: how far into the ad the viewer is.
      appendField(received.details, "ad", document.text(member(ad, kAdId)));
      const std::string played = document.text(member(root, kPlayDuration));
      const std::string duration = document.text(member(ad, kAdDuration));
      // With both values the text is "played 5 of 15 s", with the first alone "played 5 s"; a
      // duration alone is left out.
      if (!played.empty()) {
        appendField(received.details, "played",
                    played + (duration.empty() ? "" : " of " + duration), " s");
      }
      appendField(received.details, "at", document.text(member(root, kPosition)), " s");
    } else {
      received.kind = Kind::Event;
      appendField(received.details, "at", document.text(member(event, kPosition)), " s");
      appendField(received.details, "network", network);
    }
    return received;
  }
  // Must be tested before the statistics case: a ping has no event part either and would otherwise
  // be counted as statistics.
  if (document.text(member(member(record, kStreamPart), kDataSource)) == kPingSource) {
    received.kind = Kind::Ping;
    appendField(received.details, "the paused session is alive, at",
                document.text(member(root, kPosition)), " s");
    return received;
  }
  received.kind = Kind::Statistics;
  appendField(received.details, "at", document.text(member(root, kPosition)), " s");
  appendField(received.details, "played", document.text(member(root, kPlayDuration)), " s");
  const Json::Value& samples = member(record, kSamples);
  // The last sample is the one appended most recently. The test for empty also keeps the unsigned
  // size() - 1 from wrapping round.
  if (samples.isArray() && !samples.empty()) {
    appendField(received.details, "bitrate",
                document.text(member(samples[samples.size() - 1], kBitrate)));
  }
  appendField(received.details, "network", network);
  return received;
}

// Sets fixed columns so that lines align: 3.456 is printed as "3.46" right-aligned in seven
// places, followed by the label padded to 13.
std::string formatLine(double seconds, const Received& received) {
  char head[64];
  std::snprintf(head, sizeof(head), "%7.2f s  %-13s ", seconds, kindLabel(received.kind));
  std::string line = head;
  if (!received.name.empty()) {
    char name[64];
    // snprintf cuts the name to what the buffer holds, at most 63 characters, so a very long one
    // cannot overrun it.
    std::snprintf(name, sizeof(name), "%-26s ", received.name.c_str());
    line += name;
  }
  // Without details the line would end in column padding, which the loop below removes.
  line += received.details;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace vqdemo
