/*
 * Keeps a mutex-guarded list of registrations and delivers a post from a private copy of the
 * matching entries. Both removals go through removeWhere, and both posts end in the two-argument
 * overload. The shared pointers link the two sides: a removal erases the entry from the list and
 * sets its removed flag, which a delivery loop that copied the entry earlier still sees.
 */
#include "reachability/NSNotificationCenter.h"

namespace VQPathweavePlatform {

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  static NSNotificationCenter* const center = new NSNotificationCenter();
  return *center;
}

void NSNotificationCenter::addObserver(const void* observer, Handler handler,
                                       const std::string& name, const void* object) {
  // Calling an empty std::function throws, so one is never stored.
  if (!handler) return;
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->handler = std::move(handler);
  registration->name = name;
  registration->object = object;
  std::lock_guard<std::mutex> guard(lock_);
  registrations_.push_back(std::move(registration));
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name,
                                          const void* object) {
  removeWhere([&](const Registration& registration) {
    return registration.observer == observer && registration.name == name &&
           registration.object == object;
  });
}

void NSNotificationCenter::removeObserver(const void* observer) {
  removeWhere(
      [&](const Registration& registration) { return registration.observer == observer; });
}

void NSNotificationCenter::removeWhere(const std::function<bool(const Registration&)>& matches) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    // The predicate runs with lock_ held and std::mutex is not recursive, so it must not call back
    // into the centre.
    if (matches(**it)) {
      (*it)->removed = true;
      it = registrations_.erase(it);
    } else {
      ++it;
    }
  }
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  postNotification(notification, nullptr);
}

void NSNotificationCenter::postNotification(const NSNotification& notification,
                                            const std::function<bool()>& stillWanted) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& registration : registrations_) {
      if (registration->name != notification.name()) continue;
      if (registration->object != nullptr && registration->object != notification.object()) {
        continue;
      }
      matching.push_back(registration);
    }
  }
  for (const auto& registration : matching) {
    // Read at delivery time, not while copying: if A and B were both copied and A's handler
    // removes B, B is skipped here.
    if (registration->removed) continue;
    if (stillWanted && !stillWanted()) return;
    try {
      registration->handler(notification);
    } catch (...) {
      // Dropped: see the header.
    }
  }
}

}  // namespace VQPathweavePlatform
