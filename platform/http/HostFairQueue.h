// The waiting requests of an asynchronous HTTP client, kept per host (scheme, host and port of
// the URL), so that a host that stalls holds back only its own requests: a request is taken
// only while its host has fewer than `maxPerHost` running, and among those the oldest first, so
// requests keep the order they were asked in across hosts and within each. The bound on the
// waiting list is shared: a request that arrives at a full list pushes out the oldest request
// of the host with the most waiting (of two such hosts, the one whose oldest is older), so a
// host that piles up requests loses its own, not another host's.
//
// Threads: none of its own; the client guards it with its lock.
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VQPathweavePlatform {

// What a URL's requests are counted by: its scheme and authority without user information,
// lower-cased ("http://host:8080"). For a URL without "://" the whole text before the path.
std::string hostKeyOf(const std::string& url);

template <typename Item>
class HostFairQueue {
 public:
  // maxWaiting below 1 counts as 1; maxPerHost below 1 means no bound per host.
  HostFairQueue(std::size_t maxWaiting, int maxPerHost)
      : maxWaiting_(maxWaiting < 1 ? 1 : maxWaiting), maxPerHost_(maxPerHost) {}

  // Adds item for host; returns the item pushed out of a full list, if any.
  std::optional<Item> push(const std::string& host, Item item) {
    std::optional<Item> pushedOut;
    if (waiting_ >= maxWaiting_) pushedOut = popFromLongest();
    hosts_[host].waiting.push_back(Waiting{nextSeq_++, std::move(item)});
    ++waiting_;
    return pushedOut;
  }

  // A waiting item whose host may run one more, as running from now; none when there is none.
  std::optional<std::pair<std::string, Item>> take() {
    auto chosen = hosts_.end();
    for (auto host = hosts_.begin(); host != hosts_.end(); ++host) {
      if (!mayRun(host->second)) continue;
      if (chosen == hosts_.end() ||
          host->second.waiting.front().seq < chosen->second.waiting.front().seq) {
        chosen = host;
      }
    }
    if (chosen == hosts_.end()) return std::nullopt;
    Item item = std::move(chosen->second.waiting.front().item);
    chosen->second.waiting.pop_front();
    --waiting_;
    ++chosen->second.running;
    return std::make_pair(chosen->first, std::move(item));
  }

  bool hasRunnable() const {
    for (const auto& host : hosts_) {
      if (mayRun(host.second)) return true;
    }
    return false;
  }

  // One item that take() gave for host has ended.
  void finished(const std::string& host) {
    const auto found = hosts_.find(host);
    if (found == hosts_.end()) return;
    if (found->second.running > 0) --found->second.running;
    if (found->second.running == 0 && found->second.waiting.empty()) hosts_.erase(found);
  }

  // Every waiting item, oldest first; the list is empty afterwards (running counts stay).
  std::vector<Item> takeAllWaiting() {
    std::vector<std::pair<uint64_t, Item>> all;
    for (auto& host : hosts_) {
      for (Waiting& waiting : host.second.waiting) {
        all.emplace_back(waiting.seq, std::move(waiting.item));
      }
      host.second.waiting.clear();
    }
    waiting_ = 0;
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Item> items;
    for (auto& entry : all) items.push_back(std::move(entry.second));
    return items;
  }

  std::size_t waitingCount() const { return waiting_; }

 private:
  struct Waiting {
    uint64_t seq;
    Item item;
  };
  struct Host {
    std::deque<Waiting> waiting;
    int running = 0;
  };

  bool mayRun(const Host& host) const {
    return !host.waiting.empty() && (maxPerHost_ < 1 || host.running < maxPerHost_);
  }

  Item popFromLongest() {
    auto longest = hosts_.end();
    for (auto host = hosts_.begin(); host != hosts_.end(); ++host) {
      if (host->second.waiting.empty()) continue;
      const std::size_t size = host->second.waiting.size();
      if (longest == hosts_.end() || size > longest->second.waiting.size() ||
          (size == longest->second.waiting.size() &&
           host->second.waiting.front().seq < longest->second.waiting.front().seq)) {
        longest = host;
      }
    }
    Item item = std::move(longest->second.waiting.front().item);
    longest->second.waiting.pop_front();
    --waiting_;
    if (longest->second.running == 0 && longest->second.waiting.empty()) hosts_.erase(longest);
    return item;
  }

  const std::size_t maxWaiting_;
  const int maxPerHost_;
  std::map<std::string, Host> hosts_;
  std::size_t waiting_ = 0;
  uint64_t nextSeq_ = 0;
};

}  // namespace VQPathweavePlatform
