// Helpers of the two customer documents (first customer "plrp", second customer "qymk").
//
// The documents themselves are JSONifyPWMetricsRecord::getJsonifiedStringPLRA and
// getJsonifiedStringQYMK (declared in JSONifyPWMetricsRecord.h, built in CustomerPayloads.cpp).
// They use literal keys of the customers' own formats, read most values from MetricsStorage
// (each value under the store's lock), write text indented by one space and take no lock of
// their own.
//
// Threads: any. The event counter is one process-wide atomic: concurrent second-customer
// documents never share or skip a number.
#pragma once

#include <cstdint>
#include <string>

#include "JSONifyPWMetricsRecord.h"

// Progress-mark value for the first of "progressmark" 10, "firstquartile" 25, "midpoint" 50,
// "thirdquartile" 75, "complete" 95, "ENDED" 99, "COMPLETE" 100 contained in `text`
// (case-sensitive); 0 when none is.
int getProgressMarkValue(const std::string& text);

// The second customer's event numbers: 1 for the first use in the process, then 2, 3, ...;
// never reset, also across sessions.
int32_t nextCustomerEventNumber();
