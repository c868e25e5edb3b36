/* Compiles the public flat-API header as C and checks that its structures are usable from C. */
#include "vqpathweave_c.h"

#include <stddef.h>

int main(void) {
  _VQCChunkInfo chunk = {-1, -1, -1, -1, -1, -1, -1, NULL};
  _VQCChunkInfo* chunks[1] = {&chunk};
  _VQCRepresentation rep = {0, 800000, 640, 360, "avc1.4d401f", chunks, 1};
  _VQCRepresentation* reps[1] = {&rep};
  _VQCPresentationInfo info = {0, 60000, 1, reps};
  _VQCContentMetadata meta = {"a", "b", "c", NULL, NULL, NULL, NULL, NULL, NULL};
  _VQCRenditionInfo rendition = {2000000, 1280, 720, 29.97, "mp4a.40.2", "avc1.4d401f"};
  _VQCAdInfo ad = {0};
  _VQCAdState state = 5;
  _VQCConnectionInfo network = 7;

  ad.adType = 1;
  ad.adPodLendth = 3;
  ad.isBumper = true;
  ad.adDuration = 15.0;

  if (info.representations[0]->chunks[0]->sequence != -1) return 1;
  if (info.representations[0]->bitrate != 800000) return 2;
  if (meta.assetId[0] != 'a' || meta.seriesTitle != NULL) return 3;
  if (rendition.bitrate != 2000000 || rendition.height != 720) return 4;
  if (ad.adPodLendth != 3 || !ad.isBumper || ad.adClient != NULL) return 5;
  if (state != 5 || network != 7) return 6;
  return 0;
}
