/*
 * Keeps links, addresses and default routes in ordered containers, so that replayed edits and
 * removals of absent entries have no effect.
 */
#include "reachability/NetworkSnapshot.h"

namespace VQPathweavePlatform {

void NetworkSnapshot::putLink(const LinkState& link) { links_[link.index] = link; }

void NetworkSnapshot::removeLink(int index) {
  links_.erase(index);
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    // Erasing invalidates the iterator, so the loop continues from the one erase returns.
    it = it->interfaceIndex == index ? addresses_.erase(it) : std::next(it);
  }
  for (auto it = routes_.begin(); it != routes_.end();) {
    it = it->interfaceIndex == index ? routes_.erase(it) : std::next(it);
  }
}

void NetworkSnapshot::putAddress(const InterfaceAddress& address) {
  // insert leaves an equal entry untouched, and scope and usable are not in the key; without the
  // erase, a changed usable flag would be lost.
  addresses_.erase(address);
  addresses_.insert(address);
}

void NetworkSnapshot::removeAddress(const InterfaceAddress& address) { addresses_.erase(address); }

void NetworkSnapshot::putRoute(const DefaultRoute& route) { routes_.insert(route); }

void NetworkSnapshot::removeRoute(const DefaultRoute& route) { routes_.erase(route); }

void NetworkSnapshot::clear() {
  links_.clear();
  addresses_.clear();
  routes_.clear();
}

const LinkState* NetworkSnapshot::link(int index) const {
  auto it = links_.find(index);
  return it == links_.end() ? nullptr : &it->second;
}

}  // namespace VQPathweavePlatform
