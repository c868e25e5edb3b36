/*
 * Counts received requests by kind, and for four of the kinds also by name, then renders the
 * counts as a table for people or as one key=value line for programs. Tally::add raises the kind's
 * total and passes the name to the matching NameCounts. Both renderers only read the Tally, and a
 * kind not yet received reads as 0.
 */
#include "Tally.h"

#include <cstdio>
#include <utility>

namespace vqdemo {
namespace {

std::string row(const std::string& label, int count) {
  // A label over 30 characters pushes its count to the right; snprintf ends the row at 95
  // characters whatever the label's length.
  char line[96];
  std::snprintf(line, sizeof(line), "  %-30s %5d", label.c_str(), count);
  return line;
}

void addRows(std::vector<std::string>& rows, const std::string& label, int total,
             const NameCounts& names) {
  rows.push_back(row(label, total));
  // The four spaces are part of the label, inside the 30-character column, so the counts of names
  // line up with the totals.
  for (const auto& [name, count] : names.entries()) rows.push_back(row("    " + name, count));
}

// The kinds of the table and the key line, in the order a session meets them.
const std::vector<std::pair<Kind, const char*>>& countedKinds() {
  static const std::vector<std::pair<Kind, const char*>> kinds = {
      {Kind::Registration, "registrations"}, {Kind::Playlist, "playlists"},
      {Kind::AdMetadata, "ad-metadata"},     {Kind::Event, "events"},
      {Kind::Statistics, "statistics"},      {Kind::Ping, "pings"},
      {Kind::AdEvent, "ad-events"},          {Kind::Beacon, "beacons"},
      {Kind::CustomerEvent, "customer-events"}, {Kind::Failure, "failures"}};
  return kinds;
}

}  // namespace

void NameCounts::add(const std::string& name) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      ++entry.second;
      return;
    }
  }
  // Reached only when no entry has the name, so names stay unique and a stored count is at least
  // 1.
  entries_.emplace_back(name, 1);
}

int NameCounts::count(const std::string& name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return entry.second;
  }
  return 0;
}

void Tally::add(const Received& received) {
  ++byKind[received.kind];
  switch (received.kind) {
    case Kind::Event:
      events.add(received.name);
      break;
    case Kind::AdEvent:
      adEvents.add(received.name);
      break;
    case Kind::Beacon:
      beacons.add(received.name);
      break;
    case Kind::CustomerEvent:
      customerEvents.add(received.name);
      break;
    // The remaining kinds are counted by total alone; a playlist's name, for example, is dropped
    // here.
    default:
      break;
  }
}

int Tally::count(Kind kind) const {
  const auto found = byKind.find(kind);
  return found == byKind.end() ? 0 : found->second;
}

std::vector<std::string> summaryTable(const Tally& tally) {
  std::vector<std::string> rows;
  rows.push_back(row("registrations", tally.count(Kind::Registration)));
  rows.push_back(row("playlists", tally.count(Kind::Playlist)));
  rows.push_back(row("ad metadata requests", tally.count(Kind::AdMetadata)));
  addRows(rows, "events", tally.count(Kind::Event), tally.events);
  rows.push_back(row("statistics", tally.count(Kind::Statistics)));
  rows.push_back(row("pings", tally.count(Kind::Ping)));
  addRows(rows, "ad events", tally.count(Kind::AdEvent), tally.adEvents);
  addRows(rows, "beacons", tally.count(Kind::Beacon), tally.beacons);
  // This is the one section left out at zero; the other totals appear even with a count of 0.
  if (tally.count(Kind::CustomerEvent) > 0) {
    addRows(rows, "customer events", tally.count(Kind::CustomerEvent), tally.customerEvents);
  }
  rows.push_back(row("failures", tally.count(Kind::Failure)));
  return rows;
}

std::string summaryKeys(const Tally& tally) {
  std::string line = "demo-summary";
  for (const auto& [kind, key] : countedKinds()) {
    line += " " + std::string(key) + "=" + std::to_string(tally.count(kind));
  }
  // Customer event names are left out of the line; their total still appears as customer-events=N.
  const auto named = [&line](const char* prefix, const NameCounts& names) {
    for (const auto& [name, count] : names.entries()) {
      line += " " + std::string(prefix) + "." + name + "=" + std::to_string(count);
    }
  };
  named("event", tally.events);
  named("ad-event", tally.adEvents);
  named("beacon", tally.beacons);
  return line;
}

}  // namespace vqdemo
