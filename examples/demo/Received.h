// What the demo's back end makes of each request it receives: its kind, judged by what the
// request really carries (an analytics payload by its content: an event, an ad event, a
// statistics record, a ping, a customer's own document), the name it is counted under, and a
// few key fields for a one-line account.
//
// Numbers in the account are the texts the wire carried, never re-formatted: a position sent
// as 51.667 is shown as 51.667.
// Threads: pure functions; any thread.
#pragma once

#include <string>

namespace vqdemo {

enum class Kind {
  Registration,
  Playlist,
  AdMetadata,
  Event,
  AdEvent,
  Statistics,
  Ping,
  CustomerEvent,
  Beacon,
  Failure
};

// The word the demo prints for a kind ("registration", "ad event", ...).
const char* kindLabel(Kind kind);

struct Received {
  Kind kind = Kind::Failure;
  std::string name;     // counted by name: event names, beacon kinds, playlist kinds
  std::string details;  // the key fields, or why the request could not be read
};

// A body posted to the producer URL.
Received readPayload(const std::string& body);

// The line for `received`, after the seconds since the back end started.
std::string formatLine(double seconds, const Received& received);

}  // namespace vqdemo
