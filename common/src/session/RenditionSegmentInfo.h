// The segment description the session API records for a rendition the player switched to
// (VQPathweaveRegistration.cpp). Apart from the session API's public header, which does not
// show the core's record types to applications.
// Threads: any; a pure function of its argument. Failure: none; absent fields keep the record's
// defaults.
#pragma once

#include "MetricRecordsStream.h"
#include "VQPathweaveTypes.h"

namespace VQPathweaveSDK {

SegmentInfo getSegmentInfoFromRendition(const VQRenditionInfo& rendition);

}  // namespace VQPathweaveSDK
