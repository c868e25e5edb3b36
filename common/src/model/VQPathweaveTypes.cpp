/*
 * Holds the value types that describe content, renditions, representations and their chunks, with
 * texts kept as owned C strings. Ownership forms a tree: a presentation owns its representations,
 * and each of these owns its chunks and codec text. Adding or copying clones the whole branch, so
 * no two objects share a pointer and each destructor can free what it holds. All texts are
 * allocated with new[] through copyString and freed with delete[] through release or assignCopy.
 */
#include "VQPathweaveTypes.h"

#include <cstring>

namespace VQPathweaveSDK {

namespace {

// Replaces *slot with an owned copy of text; null stays null.
void assignCopy(char*& slot, const char* text) {
  // The copy is made before the old text is freed, so text may be the slot's own current value,
  // and a failed allocation leaves the slot intact.
  char* copy = VQRenditionInfo::copyString(text);
  delete[] slot;
  slot = copy;
}

// Metadata texts treat the empty text as unset.
void assignNonEmptyCopy(char*& slot, const char* text) {
  assignCopy(slot, (text != nullptr && text[0] != '\0') ? text : nullptr);
}

// Nulling the slot lets ClearAll run repeatedly and again from the destructor without a double
// delete.
void release(char*& slot) {
  delete[] slot;
  slot = nullptr;
}

// Indexed directly by the enumerator's value, so the order here must follow the enum; a new
// connection type needs its text at the matching place.
const char* const kConnectionTexts[] = {"Cellular",    "Cellular_2G",  "Cellular_3G",
                                        "Cellular_4G", "Cellular_LTE", "Cellular_5G",
                                        "NotReachable", "Wifi",        "WiredNetwork"};
// Entry 0 belongs to AD_REQUEST, and adStateText subtracts that value before indexing. Keep the
// order in step with the enum up to AD_ENDED.
const char* const kAdStateTexts[] = {
    "AD_REQUEST",  "AD_PLAYING",    "AD_PAUSED",  "AD_SKIPPED",
    "AD_COMPLETE", "AD_ERROR",      "AD_BLOCK",   "AD_IMPRESSION",
    "AD_PLAY",     "AD_CLICK",      "AD_RESUMED", "AD_PLAYED_FIRST_QUARTILE",
    "AD_PLAYED_SECOND_QUARTILE", "AD_PLAYED_THIRD_QUARTILE", "AD_ENDED"};

}  // namespace

const char* connectionInfoText(int index) {
  // The range check comes before the table access, as callers pass a plain int; an unknown value
  // gives the empty text, never null.
  if (index < CELLULAR || index > WIRED_NETWORK) return "";
  return kConnectionTexts[index];
}

const char* adStateText(int index) {
  if (index < AD_REQUEST || index > AD_ENDED) return "";
  return kAdStateTexts[index - AD_REQUEST];
}

// ---- VQContentMetadata ----

VQContentMetadata::~VQContentMetadata() { ClearAll(); }

// Replaces all three texts together: a null or empty argument clears its field rather than keeping
// the earlier value.
void VQContentMetadata::setAssetInfo(const char* id, const char* name, const char* video) {
  assignNonEmptyCopy(assetID, id);
  assignNonEmptyCopy(assetName, name);
  assignNonEmptyCopy(videoId, video);
}
void VQContentMetadata::setContentType(const char* text) { assignNonEmptyCopy(contentType, text); }
void VQContentMetadata::setDrmProtection(const char* text) { assignNonEmptyCopy(drmProtection, text); }
void VQContentMetadata::setGenre(const char* text) { assignNonEmptyCopy(genre, text); }
void VQContentMetadata::setEpisodeNumber(const char* text) { assignNonEmptyCopy(episodeNumber, text); }
void VQContentMetadata::setSeason(const char* text) { assignNonEmptyCopy(season, text); }
void VQContentMetadata::setSeriesTitle(const char* text) { assignNonEmptyCopy(seriesTitle, text); }

void VQContentMetadata::ClearAll() {
  release(assetID);
  release(assetName);
  release(videoId);
  release(contentType);
  release(drmProtection);
  release(episodeNumber);
  release(genre);
  release(season);
  release(seriesTitle);
}

// ---- VQChunkInformation ----

VQChunkInformation::~VQChunkInformation() { release(resourceURL); }

// Delegates to the assignment, which frees the old resourceURL, so that pointer has to start out
// null.
VQChunkInformation::VQChunkInformation(const VQChunkInformation& other) { *this = other; }

VQChunkInformation& VQChunkInformation::operator=(const VQChunkInformation& other) {
  if (this == &other) return *this;
  trackIdx = other.trackIdx;
  bitrate = other.bitrate;
  sequence = other.sequence;
  startTime = other.startTime;
  startByte = other.startByte;
  endByte = other.endByte;
  duration = other.duration;
  // Goes through the setter to get an own copy; sharing the pointer would make both destructors
  // free it.
  setResourceURL(other.resourceURL);
  return *this;
}

// Unlike the metadata setters, this keeps an empty URL as an empty text, distinct from null.
void VQChunkInformation::setResourceURL(const char* url) { assignCopy(resourceURL, url); }

// ---- VQRepresentation ----

VQRepresentation::VQRepresentation(int32_t track, int32_t rate, int32_t w, int32_t h,
                                   const char* codec)
    : trackIdx(track), bitrate(rate), width(w), height(h),
      codecIdentifier(VQRenditionInfo::copyString(codec)) {}

VQRepresentation::VQRepresentation(const VQRepresentation* other) {
  // A null source leaves an object with its initial values and no chunks.
  if (other == nullptr) return;
  trackIdx = other->trackIdx;
  bitrate = other->bitrate;
  width = other->width;
  height = other->height;
  codecIdentifier = VQRenditionInfo::copyString(other->codecIdentifier);
  chunkInfos.reserve(other->chunkInfos.size());
  for (const VQChunkInformation* chunk : other->chunkInfos) {
    // Null entries are dropped, so the copy can hold fewer chunks than the source.
    if (chunk != nullptr) addChunkToRepresentation(*chunk);
  }
}

VQRepresentation::~VQRepresentation() {
  release(codecIdentifier);
  for (VQChunkInformation* chunk : chunkInfos) delete chunk;
  chunkInfos.clear();
}

// Stores a heap clone owned by this representation; the caller keeps its own chunk and may change
// or destroy it afterwards.
void VQRepresentation::addChunkToRepresentation(const VQChunkInformation& chunk) {
  VQChunkInformation* copy = new VQChunkInformation();
  *copy = chunk;
  chunkInfos.push_back(copy);
}

bool sortByBitrate(const VQRepresentation* a, const VQRepresentation* b) {
  // Null sorts before any representation and two nulls count as equal, which keeps this a strict
  // weak ordering as std::sort requires. Bitrates 800, null, 300 end up as null, 300, 800.
  if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
  return a->bitrate < b->bitrate;
}

// ---- VQPresentationInfo ----

VQPresentationInfo::~VQPresentationInfo() { releaseRepresentations(); }

VQPresentationInfo::VQPresentationInfo(const VQPresentationInfo& other) { *this = other; }

VQPresentationInfo& VQPresentationInfo::operator=(const VQPresentationInfo& other) {
  // Without this check, self-assignment would delete the representations it is about to copy.
  if (this == &other) return *this;
  isLive = other.isLive;
  duration = other.duration;
  releaseRepresentations();
  representations.reserve(other.representations.size());
  for (const VQRepresentation* representation : other.representations) {
    addRepresentation(representation);
  }
  return *this;
}

void VQPresentationInfo::addRepresentation(const VQRepresentation* representation) {
  if (representation == nullptr) return;
  // The caller keeps ownership of its argument; the list receives a deep copy, chunks included.
  representations.push_back(new VQRepresentation(representation));
}

void VQPresentationInfo::Reset() {
  isLive = false;
  duration = kDurationUnset;
  releaseRepresentations();
}

void VQPresentationInfo::releaseRepresentations() {
  // The elements are raw owning pointers, so they are deleted before clear(), which would only
  // drop the pointers.
  for (VQRepresentation* representation : representations) delete representation;
  representations.clear();
}

// ---- VQRenditionInfo ----

VQRenditionInfo::~VQRenditionInfo() { ClearAll(); }

VQRenditionInfo::VQRenditionInfo(const VQRenditionInfo& other) { *this = other; }

VQRenditionInfo& VQRenditionInfo::operator=(const VQRenditionInfo& other) {
  if (this == &other) return *this;
  bitrate = other.bitrate;
  width = other.width;
  height = other.height;
  frameRate = other.frameRate;
  // Frees the old codec texts and nulls both slots, so the plain assignments below leak nothing.
  // The numbers copied above survive, since ClearAll touches only the texts.
  ClearAll();
  aCodec = copyString(other.aCodec);
  vCodec = copyString(other.vCodec);
  return *this;
}

void VQRenditionInfo::ClearAll() {
  release(aCodec);
  release(vCodec);
}

// The caller owns the result and must free it with delete[]. Null gives null, while an empty text
// gives a one-byte array holding the terminator.
char* VQRenditionInfo::copyString(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  // Copies length + 1 bytes to include the terminating NUL: "lte" takes 4 bytes.
  std::memcpy(copy, text, length + 1);
  return copy;
}

// ---- VQCellInfo ----

const char* const VQCellInfo::CELL_RADIO_UNKNOWN = "";
const char* const VQCellInfo::CELL_RADIO_GSM = "gsm";
const char* const VQCellInfo::CELL_RADIO_WCDMA = "wcdma";
const char* const VQCellInfo::CELL_RADIO_CDMA = "cdma";
const char* const VQCellInfo::CELL_RADIO_LTE = "lte";

}  // namespace VQPathweaveSDK
