// Constants shared by the core's source files.
#pragma once

#include "VQPathweaveVersion.h"  // KSDKVersion

#define KMaxSupportedHintFileVersion "3.0.0"
#define KMaxSupportedEPSchemaVersion "3.0.0"
// Default registration endpoint; the application passes the URI with each session start,
// so no code path reads these two.
#define KRegistrationURI "https://register.vqpathweave.example/vq-apis/register/"
#define KMockUpRegistrationURI "http://127.0.0.1:8190/vq-apis/register/"
