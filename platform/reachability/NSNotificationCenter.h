// A small stand-in for the platform's notification centre: observers register a handler for a
// notification name and, optionally, one posting object; a post calls every matching handler.
//
// There is no main queue on this platform: a post delivers synchronously, on the posting
// thread, one handler after the other in the order of registration. The reachability monitor
// posts from its own thread, so its observers run there.
//
// Threads: any thread may add, remove and post at any time, also from inside a handler.
// Locking: one leaf mutex guards the registrations; it is held only to copy or edit them,
// never while a handler runs, so a handler may add, remove or post freely.
// Promises:
// - Registering the same observer twice for the same name and object makes two registrations
//   (a post calls the handler twice); one removal by observer, name and object removes every
//   registration of that observer for that name and that object.
// - A removal takes effect at once for every post that has not reached that registration yet,
//   also a post already running on another thread; it does not wait for a handler that is
//   running at that moment, so an observer about to be destroyed first stops what posts to it
//   (the reachability monitor's stop waits for its running notification), then removes itself.
//   A registration added during a post is not called by that post.
// - An exception from a handler is caught and dropped, so one observer's fault neither skips
//   the others nor ends the posting thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace VQPathweavePlatform {

// A posted notification: a name and the object that posted it, kept alive while the handlers
// run. The object's type is remembered so a handler can get it back only as what it is.
class NSNotification {
 public:
  template <typename Object>
  NSNotification(std::string name, std::shared_ptr<Object> object)
      : name_(std::move(name)), object_(std::move(object)), type_(typeid(Object)) {}
  explicit NSNotification(std::string name)
      : name_(std::move(name)), type_(typeid(void)) {}

  const std::string& name() const { return name_; }
  // The posting object's identity, for matching; null when there is none.
  const void* object() const { return object_.get(); }
  // The posting object when it is an `Object`, else null.
  template <typename Object>
  std::shared_ptr<Object> objectAs() const {
    if (type_ != std::type_index(typeid(Object))) return nullptr;
    return std::static_pointer_cast<Object>(object_);
  }

 private:
  std::string name_;
  std::shared_ptr<void> object_;
  std::type_index type_;
};

class NSNotificationCenter {
 public:
  using Handler = std::function<void(const NSNotification&)>;

  // The process-wide centre, made on first use and never released (monitor threads may still
  // post while the process ends).
  static NSNotificationCenter& defaultCenter();

  NSNotificationCenter() = default;
  NSNotificationCenter(const NSNotificationCenter&) = delete;
  NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

  // `observer` is an identity only (never dereferenced). `object` null: notifications of that
  // name from any object; otherwise only those posted with that object.
  void addObserver(const void* observer, Handler handler, const std::string& name,
                   const void* object);
  // Removes every registration of `observer` with this name and this object (a registration
  // for any object is removed by a null `object`).
  void removeObserver(const void* observer, const std::string& name, const void* object);
  // Removes every registration of `observer`.
  void removeObserver(const void* observer);

  void postNotification(const NSNotification& notification);
  // As above, and `stillWanted` is asked before each handler: once it says no, the post ends.
  // A poster that can be stopped uses it so that no handler runs after its stop has returned.
  void postNotification(const NSNotification& notification,
                        const std::function<bool()>& stillWanted);

 private:
  struct Registration {
    const void* observer;
    Handler handler;
    std::string name;
    const void* object;
    std::atomic<bool> removed{false};
  };

  void removeWhere(const std::function<bool(const Registration&)>& matches);

  std::mutex lock_;
  std::vector<std::shared_ptr<Registration>> registrations_;  // guarded by lock_
};

}  // namespace VQPathweavePlatform
