// A C++ application of the library: the platform class starts a session against a loopback back
// end and the program exits 0 once its observer sees "registered". It also sets the library's
// log level, makes a facade object, takes the process's default queues and starts and stops the
// network-type manager, so that the facade's headers and symbols are used too, and checks that
// the compile-time version is the library's.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <vqpathweave/VQLogger.h>
#include <vqpathweave/VQPathweaveVersion.h>
#include <vqpathweave/api/VQPathweave.h>
#include <vqpathweave/dispatch/DefaultQueues.h>
#include <vqpathweave/info/VQRegistrationInformation.h>
#include <vqpathweave/wrapper/GenericVQWrapper.h>
#include <vqpathweave/wrapper/VQReachabilityManager.h>

#include "loopback_backend.h"

namespace {

// Turns the library's completion callback into a blocking wait: the callback stores the status and
// wakes the waiter, and await returns what was stored. Both sides go through mutex_, because the
// callback may run on another thread than main.
class CompletionWatcher : public VQPathweavePlatform::VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(VQPathweavePlatform::VQPathweaveInitializationStatus status,
                                      const std::string& description, int64_t cmdId,
                                      bool) override {
    std::cout << "c++ consumer: session " << cmdId << " completed with status " << status << ": "
              << description << std::endl;
    {
      // The inner block releases the mutex before notify_all, so a woken waiter does not at once
      // block on it again. The write itself has to be under the mutex, or await could test the old
      // value and then miss the notification.
      std::lock_guard<std::mutex> guard(mutex_);
      status_ = status;
    }
    changed_.notify_all();
  }

  // The status once a completion came, STATUS_NONE when none came in time.
  VQPathweavePlatform::VQPathweaveInitializationStatus await(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before the first sleep, so a completion that came before await
    // returns at once. It is tested again after each wake-up, so a spurious one does not end the
    // wait early.
    changed_.wait_for(lock, limit,
                      [this] { return status_ != VQPathweavePlatform::STATUS_NONE; });
    return status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Has to start as STATUS_NONE, the value the predicate in await takes to mean that nothing has
  // arrived.
  VQPathweavePlatform::VQPathweaveInitializationStatus status_ = VQPathweavePlatform::STATUS_NONE;
};

}  // namespace

int main() {
  using VQPathweavePlatform::VQPathweave;
  VQLogger::logLevel = VQLogger::kErrorLevel;
  const int port = vq_backend_start();
  if (port < 0) {
    std::cerr << "c++ consumer: could not listen on 127.0.0.1" << std::endl;
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::cout << "c++ consumer: VQPathweave " << VQPathweave::getVersion().value_or("?")
            << ", back end on port " << port << std::endl;
  // getVersion returns an optional, and an empty optional compares unequal to any string, so a
  // missing version fails here just as a different one does.
  if (VQPathweave::getVersion() != std::string(KSDKVersion)) {
    std::cerr << "c++ consumer: compiled against version " << KSDKVersion << std::endl;
    return 1;
  }
  if (VQPathweavePlatform::defaultCompletionQueue() == nullptr) {
    std::cerr << "c++ consumer: no default completion queue" << std::endl;
    return 1;
  }

  // Player name and customer id are read back from the facade object for the registration below,
  // so its constructor and fields are really used.
  VQPathweaveFacade::VQRegistrationInformation registration("42", "ConsumerPlayer");
  VQPathweave::disableManifestsFetch(true);
  VQPathweave::registerVQPathweave(registration.playerName, registration.customerID,
                                   std::string("ConsumerComponent"), std::string("subscriber-1"),
                                   std::string("example.com"), std::string("premium"),
                                   std::string("consumer"), false);
  // registerVQPathweave returns nothing, so whether the registration was accepted has to be asked
  // for separately.
  if (!VQPathweave::getRegistrationStatus()) {
    std::cerr << "c++ consumer: registration refused" << std::endl;
    return 1;
  }
  VQPathweave::reportDeviceInfo(std::string("ConsumerBrand"), std::string("Desktop"),
                                std::string("Linux"), std::string("6.1"), std::string("Loopback"),
                                1920, 1080, std::string("desktop"));
  VQPathweavePlatform::VQContentMetadata metadata;
  metadata.setAssetId(std::string("asset-1"));
  metadata.setAssetName(std::string("Consumer Asset"));
  // Shared ownership lets main go on waiting on the watcher after the library has let go of its
  // own reference, which it does when the completion is claimed.
  auto watcher = std::make_shared<CompletionWatcher>();
  const int64_t index = VQPathweave::getInstance()->initializeSession(
      VQPathweavePlatform::KDX_MODE_DISABLED, base + "/vq-apis/register/",
      base + "/stream/master.m3u8", std::string(), metadata, watcher);
  // A negative index means the start was refused. No observer is recorded then, so waiting would
  // only run into the time limit.
  if (index < 0) {
    std::cerr << "c++ consumer: the session did not start" << std::endl;
    return 1;
  }
  // A timeout comes back as STATUS_NONE and so fails this test like any status other than
  // REGISTERED.
  if (watcher->await(std::chrono::seconds(60)) != VQPathweavePlatform::REGISTERED) {
    std::cerr << "c++ consumer: no registered completion" << std::endl;
    return 1;
  }
  // Nothing is asserted about the manager; the step passes when both calls link and return.
  const auto& networkTypes = VQPathweaveFacade::VQReachabilityManager::shared();
  networkTypes->startMonitoring();
  networkTypes->stopMonitoring();
  VQPathweave::getInstance()->reportPlayerState(VQPathweavePlatform::STOPPED);
  return 0;
}
