/*
 * Keeps a sticky mark and a list of attached requests under one mutex, so a request attaching
 * around cancel() is either in the list being walked or finds the mark set.
 */
#include "CancelToken.h"

#include <algorithm>

namespace vqtransport {

void CancelToken::cancel() {
  std::lock_guard<std::mutex> guard(lock_);
  cancelled_ = true;
  for (RunningGet* request : attached_) request->cancel();
}

bool CancelToken::cancelled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cancelled_;
}

void CancelToken::attach(RunningGet* request) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_) {
    request->cancel();
    return;
  }
  attached_.push_back(request);
}

void CancelToken::detach(RunningGet* request) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = std::find(attached_.begin(), attached_.end(), request);
  // A request that attach() cancelled at once was never listed.
  if (found != attached_.end()) attached_.erase(found);
}

}  // namespace vqtransport
