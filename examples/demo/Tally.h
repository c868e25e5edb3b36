// What the demo's back end has received so far, counted: by kind, and by name for events, ad
// events, beacons and customer events. The closing table for a reader, and one line of
// key=value words for a machine (the smoke test reads it).
//
// Threads: a plain value; the back end keeps one under its lock and hands out copies.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Received.h"

namespace vqdemo {

// Counts by name, in the order the names first arrived.
class NameCounts {
 public:
  void add(const std::string& name);
  int count(const std::string& name) const;
  const std::vector<std::pair<std::string, int>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, int>> entries_;
};

struct Tally {
  std::map<Kind, int> byKind;
  NameCounts events;
  NameCounts adEvents;
  NameCounts beacons;
  NameCounts customerEvents;

  void add(const Received& received);
  int count(Kind kind) const;
};

// The closing table, one line per entry, without line ends.
std::vector<std::string> summaryTable(const Tally& tally);

// "demo-summary registrations=1 ... ad-event.AD_PLAY=1 ... beacon.start=1 ..." on one line.
std::string summaryKeys(const Tally& tally);

}  // namespace vqdemo
