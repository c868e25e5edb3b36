// The ad tracker's beacons: fire-and-forget GETs to the URLs of one kind of tracking event.
//
// trackingUrls picks the URL list of the first event of the given type (later events of the
// same type are never fired; none: an empty list) and hands it to sendTrackingRequests.
// sendTrackingRequests starts one GET per URL, in order, with a 60 s total limit, on the beacon
// client; nothing is retried, waited for or logged. The URLs come from a remote answer, so
// only http and https URLs without control characters or blanks are requested; any other text
// is skipped silently, like an invalid URL.
// Threads: the ticking thread calls them; they never wait on the network. A full beacon queue
// drops the oldest beacon of the host with the most waiting (see makeKeltraneBeaconClient in
// ads/KeltraneAdServices.h).
// Failure: never throws apart from memory exhaustion; a beacon that fails or answers with an
// error status is ignored.
#pragma once

#include <string>
#include <vector>

#include "ads/KeltraneAdServices.h"
#include "ads/KeltraneTrackingEvent.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweaveFacade {

void sendTrackingRequests(const std::vector<std::string>& urls,
                          VQPathweavePlatform::AsyncHttpClient& beaconClient = defaultBeaconClient());

void trackingUrls(KeltraneTrackingEventType type, const KeltraneTrackingEventList& events,
                  VQPathweavePlatform::AsyncHttpClient& beaconClient = defaultBeaconClient());

}  // namespace VQPathweaveFacade
