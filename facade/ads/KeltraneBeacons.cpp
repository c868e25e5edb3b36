/*
 * Sends the beacons of one event type: trackingUrls finds the event, and sendTrackingRequests
 * starts a request for each usable URL and keeps no handle to it.
 */
#include "ads/KeltraneBeacons.h"

#include "ads/KeltraneAdTiming.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::AsyncHttpClient;
using VQPathweavePlatform::HttpGetRequest;

void sendTrackingRequests(const std::vector<std::string>& urls, AsyncHttpClient& beaconClient) {
  for (const std::string& url : urls) {
    if (!VQPathweavePlatform::isRequestableUrl(url)) continue;
    HttpGetRequest request;
    request.url = url;
    request.timeout = kAdRequestTimeout;
    beaconClient.get(std::move(request), nullptr, nullptr);
  }
}

void trackingUrls(KeltraneTrackingEventType type, const KeltraneTrackingEventList& events,
                  AsyncHttpClient& beaconClient) {
  for (const auto& event : events) {
    // Null events are passed over. The first match ends the search even if its urlArray is empty.
    if (event && event->eventType == type) {
      sendTrackingRequests(event->urlArray, beaconClient);
      return;
    }
  }
}

}  // namespace VQPathweaveFacade
