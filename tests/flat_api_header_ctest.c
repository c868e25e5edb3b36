/* Compiles the public flat-API header as C, checks that its structures are usable from C and
 * that a C program links and calls the exported functions. */
#include "vqpathweave_c.h"

#include <stddef.h>
#include <string.h>

/* Stays 0 unless the callback runs. callFlatApi starts no session, so finding it set at the end is
   a failure. */
static int notified = 0;

static void onSessionCompleted(int cmdIdx, int status, const char* description, bool fernwick) {
  (void)cmdIdx;
  (void)status;
  (void)description;
  (void)fernwick;
  notified = 1;
}

/* Calls a few exported functions the way a C caller would; 0 when they behave. */
static int callFlatApi(void) {
  /* Left uninitialised on purpose of the checks below: the -1 and NULL values can only come from
     the c_init calls, which must therefore run before any field is read. */
  _VQCChunkInfo chunk;
  _VQCRepresentation rep;
  _VQCPresentationInfo info;
  VQCSessionInitializationCompletedCallback callback = onSessionCompleted;

  c_initChunkInfo(&chunk);
  c_initRepresentationInfo(&rep);
  c_initPresentationInfo(&info);
  /* A null pointer must be ignored, otherwise the program would crash here. */
  c_initChunkInfo(NULL);
  if (chunk.duration != -1 || chunk.resourceURL != NULL) return 10;
  if (rep.chunkCount != -1 || rep.chunks != NULL || rep.codecIdentifier != NULL) return 11;
  if (info.isLive != 0 || info.duration != -1 || info.representations != NULL) return 12;

  if (c_getVersion() == NULL || strcmp(c_getVersion(), "2") != 0) return 13;
  /* Must hold before any successful registration; the next call passes a null first argument and
     must be refused as well. */
  if (c_getRegistrationStatus()) return 14;
  if (c_registerVQPathweave(NULL, "42", "K", NULL, NULL, NULL, NULL, 0)) return 15;
  c_updateSubscriber(NULL, NULL, NULL);
  c_reportPlayerState(-1);
  c_reportAdState(99);
  c_setPresentationInformation(NULL);
  (void)callback;
  if (notified) return 16;
  return 0;
}

int main(void) {
  /* Positional initialisers tie this program to the order of the members in the header, so
     reordering them there breaks these checks or the build. */
  _VQCChunkInfo chunk = {-1, -1, -1, -1, -1, -1, -1, NULL};
  _VQCChunkInfo* chunks[1] = {&chunk};
  _VQCRepresentation rep = {0, 800000, 640, 360, "avc1.4d401f", chunks, 1};
  _VQCRepresentation* reps[1] = {&rep};
  _VQCPresentationInfo info = {0, 60000, 1, reps};
  _VQCContentMetadata meta = {"a", "b", "c", NULL, NULL, NULL, NULL, NULL, NULL};
  _VQCRenditionInfo rendition = {2000000, 1280, 720, 29.97, "mp4a.40.2", "avc1.4d401f"};
  /* Zeroes every member, which is why adClient can be compared with NULL after only four
     assignments. */
  _VQCAdInfo ad = {0};
  _VQCAdState state = 5;
  _VQCConnectionInfo network = 7;

  ad.adType = 1;
  ad.adPodLendth = 3;
  ad.isBumper = true;
  ad.adDuration = 15.0;

  /* Each check has its own exit code, 1 to 6 here and 10 to 16 in callFlatApi, so the code names
     the failed check. */
  if (info.representations[0]->chunks[0]->sequence != -1) return 1;
  if (info.representations[0]->bitrate != 800000) return 2;
  if (meta.assetId[0] != 'a' || meta.seriesTitle != NULL) return 3;
  if (rendition.bitrate != 2000000 || rendition.height != 720) return 4;
  if (ad.adPodLendth != 3 || !ad.isBumper || ad.adClient != NULL) return 5;
  if (state != 5 || network != 7) return 6;
  return callFlatApi();
}
