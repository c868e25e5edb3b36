// Reading the analytics payloads a loopback back end received: the record's parts, its event
// name, whether it is a statistics record.
//
// Threads: plain functions; server.requests() takes the server's own lock.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "JsonParse.h"
#include "LoopbackServer.h"

namespace vqtest {

// The one element of "qd" that carries the record's parts.
inline const Json::Value& payloadRecord(const Json::Value& payload) { return payload["qd"][0]; }

// The event name ("pe"."e"); empty for a statistics record.
inline std::string eventOf(const Json::Value& payload) {
  return payloadRecord(payload)["pe"]["e"].asString();
}

inline bool isStatistics(const Json::Value& payload) {
  return !payloadRecord(payload).isMember("pe");
}

// Every payload POSTed to path, in arrival order, parsed strictly (a test failure otherwise).
inline std::vector<Json::Value> postedPayloads(const LoopbackServer& server,
                                               const std::string& path) {
  std::vector<Json::Value> payloads;
  for (const RecordedRequest& request : server.requests()) {
    if (request.method == "POST" && request.path == path) {
      payloads.push_back(parseStrictJson(request.body));
    }
  }
  return payloads;
}

}  // namespace vqtest
