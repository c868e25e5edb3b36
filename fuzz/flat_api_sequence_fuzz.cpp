// libFuzzer target for the exported flat API: the fuzzer's bytes are decoded into a sequence of
// c_* calls with arbitrary integers, doubles, texts (including null and unterminated-looking
// bytes), structures and counts, and the library must survive any order of them: no crash,
// no exception leaving a C function, no out-of-bounds read.
//
// Decoding: one selector byte per call (modulo the call table), then the call's arguments in
// order: an integer takes 4 bytes, a double 8, a text one length byte (255 means a null
// pointer) followed by that many bytes. Missing bytes read as zero. At most kMaxCalls calls per
// input.
//
// Nothing leaves this machine: every URL the library could contact is fixed to a closed port on
// 127.0.0.1 (registration fails at once, so nothing is ever posted), the playlist download is
// off, and the API trace stays off so the run is not dominated by writing to standard error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vqpathweave_c.h"

namespace {

constexpr std::size_t kMaxCalls = 64;
// Reserving 255 for null leaves 254 as the longest text a length byte can ask for; a length of 0
// gives an empty text, not a null one.
constexpr std::uint8_t kNullText = 255;
// setPresentation sizes its arrays with this value, and a decoded count stays below it, so an
// index under a count is inside those arrays.
constexpr int kMaxArrayEntries = 8;
const char* const kClosedRegistrationURI = "http://127.0.0.1:1/vq-apis/register/";
const char* const kClosedEndpoint = "http://127.0.0.1:1/endpoint/";

// A cursor over the input, which it borrows and doesn't copy. The other readers all take their
// bytes through byte(), so the bounds check there covers them too, and each read moves the same
// offset_ forward.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool done() const { return offset_ >= size_; }
  // Past the end this yields 0 and leaves offset_ alone, so a call that was started with too few
  // bytes still gets a full set of arguments.
  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  // The first byte is the lowest: 01 02 00 00 gives 513, and FF FF FF FF gives -1. The value is
  // put together unsigned because shifting a byte of 0x80 or more by 24 would not fit a signed
  // int.
  std::int32_t integer() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return static_cast<std::int32_t>(value);
  }
  std::int64_t wide() {
    // The low half comes first in the input. Going through uint32_t prevents sign extension: a low
    // half of -1 would otherwise fill the upper 32 bits with ones and drown the high half in the
    // OR below.
    const std::uint64_t low = static_cast<std::uint32_t>(integer());
    const std::uint64_t high = static_cast<std::uint32_t>(integer());
    return static_cast<std::int64_t>(low | (high << 32));
  }
  // Copying the bits, not converting the number, lets the input reach every kind of double,
  // including NaN, infinities and negative zero.
  double real() {
    const std::uint64_t bits = static_cast<std::uint64_t>(wide());
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // The returned pointer is valid until the next text() call; callers copy it at once.
  const char* text() {
    const std::uint8_t length = byte();
    if (length == kNullText) return nullptr;
    std::string value;
    // Stops at the end of the input as well, so a length of 200 with three bytes left gives a text
    // of three characters.
    for (std::uint8_t i = 0; i < length && !done(); ++i) value += static_cast<char>(byte());
    // Growing the vector moves the strings, and a short string may hold its characters inside the
    // object itself, so pointers returned earlier can go stale here. Arena::keep makes the lasting
    // copy.
    texts_.push_back(std::move(value));
    return texts_.back().c_str();
  }
  // Subtracting one lets the library see a negative count too: a byte of 0 gives -1 and a byte of
  // 1 gives 0.
  int count() { return static_cast<int>(byte() % (kMaxArrayEntries + 1)) - 1; }  // -1 .. 8

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  std::vector<std::string> texts_;
};

// Owns the texts of one input, each at a stable address, until the input is done.
struct Arena {
  std::vector<std::unique_ptr<std::string>> texts;
  const char* keep(const char* text) {
    if (text == nullptr) return nullptr;
    // Each string sits in its own heap object, so growing the vector moves only the owning
    // pointers and the addresses handed out before stay good. The copy is made from a C string, so
    // a decoded text with a zero byte inside is cut there.
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
  }
};

// Does nothing with the result; it exists so that startSession can pass a callback as well as a
// null pointer.
void onCompleted(int, int, const char*, bool) {}

// The initialiser runs first so that the decoded values replace what it sets. The order of the
// assignments is the order of the bytes in the input, so swapping two of them gives a saved input
// another meaning.
void fillChunk(Decoder& in, Arena& arena, _VQCChunkInfo& chunk) {
  c_initChunkInfo(&chunk);
  chunk.trackIdx = in.integer();
  chunk.bitrate = in.integer();
  chunk.sequence = in.integer();
  chunk.startTime = in.integer();
  chunk.startByte = in.integer();
  chunk.endByte = in.integer();
  chunk.duration = in.integer();
  chunk.resourceURL = arena.keep(in.text());
}

// Builds a tree of representations and chunks in local vectors, with the texts in the arena. The
// library is handed raw pointers into those vectors, which live until this function returns.
void setPresentation(Decoder& in, Arena& arena) {
  _VQCPresentationInfo presentation;
  c_initPresentationInfo(&presentation);
  presentation.isLive = in.integer();
  presentation.duration = in.integer();
  const int representations = in.count();
  // Sized in full before the loop because the addresses of the elements are collected while they
  // are filled; growing this vector later would leave repPointers dangling. repPointers itself may
  // grow, since its data() is taken only after the loop.
  std::vector<_VQCRepresentation> reps(kMaxArrayEntries);
  std::vector<_VQCRepresentation*> repPointers;
  std::vector<std::vector<_VQCChunkInfo>> chunks(kMaxArrayEntries);
  std::vector<std::vector<_VQCChunkInfo*>> chunkPointers(kMaxArrayEntries);
  // With a count of -1 or 0 the loop is skipped, and the count is still passed on unchanged below.
  for (int r = 0; r < representations; ++r) {
    _VQCRepresentation& rep = reps[r];
    c_initRepresentationInfo(&rep);
    rep.trackIdx = in.integer();
    rep.bitrate = in.integer();
    rep.width = in.integer();
    rep.height = in.integer();
    rep.codecIdentifier = arena.keep(in.text());
    const int chunkCount = in.count();
    // The same rule as for reps: the chunks get their final places before any address is taken.
    chunks[r].resize(kMaxArrayEntries);
    for (int c = 0; c < chunkCount; ++c) {
      fillChunk(in, arena, chunks[r][c]);
      chunkPointers[r].push_back(&chunks[r][c]);
    }
    // A count of 0 or less comes with a null array, as the contract allows.
    rep.chunks = chunkCount > 0 ? chunkPointers[r].data() : nullptr;
    rep.chunkCount = chunkCount;
    repPointers.push_back(&rep);
  }
  presentation.representationCount = representations;
  presentation.representations = representations > 0 ? repPointers.data() : nullptr;
  // One byte value in eight passes null instead. The structure has been decoded by then, so the
  // choice doesn't change how many bytes were used up before it; an exhausted input reads 0 here
  // and so passes null.
  c_setPresentationInformation(in.byte() % 8 == 0 ? nullptr : &presentation);
}

void reportAdInfo(Decoder& in, Arena& arena) {
  _VQCAdInfo ad;
  // This structure has no initialiser call here, so clearing it gives a defined value to anything
  // the assignments below don't set.
  std::memset(&ad, 0, sizeof ad);
  ad.adClient = arena.keep(in.text());
  ad.adId = arena.keep(in.text());
  ad.adPosition = arena.keep(in.text());
  ad.adCreativeId = arena.keep(in.text());
  ad.adCreativeType = arena.keep(in.text());
  ad.adType = in.integer();
  ad.adServer = arena.keep(in.text());
  ad.adResolution = arena.keep(in.text());
  ad.adUrl = arena.keep(in.text());
  ad.adTitle = arena.keep(in.text());
  ad.adDuration = in.real();
  ad.adPositionInPod = in.integer();
  ad.adPodIndex = in.integer();
  ad.adPodLendth = in.integer();
  ad.isBumper = (in.byte() & 1) != 0;
  ad.adBitrate = in.integer();
  ad.adScheduleTime = in.integer();
  c_reportAdInfo(in.byte() % 8 == 0 ? nullptr : &ad);
}

void startSession(Decoder& in, Arena& arena) {
  // Nothing clears this structure first, so a field added to it needs an assignment here before
  // the library reads it.
  _VQCContentMetadata metadata;
  metadata.assetId = arena.keep(in.text());
  metadata.assetName = arena.keep(in.text());
  metadata.videoId = arena.keep(in.text());
  metadata.contentType = arena.keep(in.text());
  metadata.drmProtection = arena.keep(in.text());
  metadata.episodeNumber = arena.keep(in.text());
  metadata.genre = arena.keep(in.text());
  metadata.season = arena.keep(in.text());
  metadata.seriesTitle = arena.keep(in.text());
  const int mode = in.integer();
  const char* manifest = arena.keep(in.text());
  const char* meta = arena.keep(in.text());
  // The metadata and the callback are null independently of each other, each for a quarter of the
  // byte values.
  c_initializeSession2(mode, kClosedRegistrationURI, manifest, meta,
                       in.byte() % 4 == 0 ? nullptr : &metadata,
                       in.byte() % 4 == 0 ? nullptr : onCompleted);
}

using Call = void (*)(Decoder&, Arena&);

// The selector byte is an index into this table: 2 picks startSession. Inserting, removing or
// moving an entry changes which calls a saved input makes.
const Call kCalls[] = {
    [](Decoder& in, Arena& a) {
      // The texts are read into locals one statement at a time because C++ doesn't fix the order
      // in which arguments are evaluated. Only the last read may stand inside the call, as the
      // others are finished by then; the entries below follow the same pattern.
      const char* p = a.keep(in.text()); const char* c = a.keep(in.text());
      const char* k = a.keep(in.text()); const char* s = a.keep(in.text());
      const char* d = a.keep(in.text()); const char* t = a.keep(in.text());
      const char* g = a.keep(in.text());
      c_registerVQPathweave(p, c, k, s, d, t, g, in.integer());
    },
    [](Decoder& in, Arena& a) {
      const char* b = a.keep(in.text()); const char* m = a.keep(in.text());
      const char* o = a.keep(in.text()); const char* v = a.keep(in.text());
      const char* t = a.keep(in.text()); const int w = in.integer(); const int h = in.integer();
      c_reportDeviceInfo(b, m, o, v, t, w, h, a.keep(in.text()));
    },
    startSession,
    setPresentation,
    reportAdInfo,
    [](Decoder& in, Arena& a) {
      const char* k = a.keep(in.text()); const char* s = a.keep(in.text());
      c_setPelloraEndpoint(kClosedEndpoint, k, s, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) {
      const char* t = a.keep(in.text()); const char* p = a.keep(in.text());
      c_setQuaymarkEndpoint(kClosedEndpoint, t, p, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) {
      const char* i = a.keep(in.text()); const char* t = a.keep(in.text());
      c_updateSubscriber(i, t, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) {
      // Not cleared beforehand either, so each field the library reads has to be decoded here.
      _VQCRenditionInfo rendition;
      rendition.bitrate = in.wide();
      rendition.width = in.integer();
      rendition.height = in.integer();
      rendition.frameRate = in.real();
      rendition.aCodec = a.keep(in.text());
      rendition.vCodec = a.keep(in.text());
      c_reportRenditionInformation(in.byte() % 8 == 0 ? nullptr : &rendition);
    },
    [](Decoder& in, Arena& a) {
      _VQCChunkInfo chunk;
      fillChunk(in, a, chunk);
      c_reportChunkRequest(in.byte() % 8 == 0 ? nullptr : &chunk);
    },
    [](Decoder& in, Arena&) { const int p = in.integer(); c_reportABRSwitch(p, in.integer()); },
    [](Decoder& in, Arena&) { c_reportPlayerState(in.integer()); },
    [](Decoder&, Arena&) { c_reportUserInitiatedPlayback(); },
    [](Decoder&, Arena&) { c_reportBufferingStarted(); },
    [](Decoder&, Arena&) { c_reportBufferingCompleted(); },
    [](Decoder&, Arena&) { c_reportPlayerSeekStarted(); },
    [](Decoder& in, Arena&) { c_reportPlayerSeekCompleted(in.integer()); },
    [](Decoder& in, Arena&) { c_reportPlaybackPosition(in.integer()); },
    [](Decoder&, Arena&) { c_reportPlaybackRateChange(); },
    [](Decoder& in, Arena& a) { c_reportVolumeChange(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { const char* e = a.keep(in.text()); c_reportError(e, in.integer()); },
    [](Decoder& in, Arena&) { c_reportDownloadRate(in.integer()); },
    [](Decoder& in, Arena&) { c_reportFrameLoss(in.integer()); },
    [](Decoder& in, Arena&) { const int w = in.integer(); c_reportPresentationSize(w, in.integer()); },
    [](Decoder& in, Arena&) { const int w = in.integer(); c_reportPlayerResolution(w, in.integer()); },
    [](Decoder& in, Arena&) { c_reportNetworkType(in.integer()); },
    [](Decoder& in, Arena&) { c_reportWifiSignalStrenthPercentage(in.real()); },
    [](Decoder& in, Arena&) { c_reportWifiDataRate(in.integer()); },
    [](Decoder& in, Arena& a) { const int m = in.integer(); c_reportMetricValue(m, a.keep(in.text())); },
    [](Decoder& in, Arena& a) { const int d = in.integer(); c_reportDimensionString(d, a.keep(in.text())); },
    [](Decoder& in, Arena& a) {
      const char* e = a.keep(in.text());
      c_reportEventAndDescription(e, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) {
      const int s = in.integer(); const char* t = a.keep(in.text()); const char* u = a.keep(in.text());
      c_reportMediaTrackInfo(s, t, u, in.integer());
    },
    [](Decoder& in, Arena&) { c_reportAdState(in.integer()); },
    [](Decoder& in, Arena&) { c_reportAdPlaybackTime(in.integer()); },
    [](Decoder& in, Arena& a) { const char* e = a.keep(in.text()); c_reportAdError(e, in.integer()); },
    [](Decoder&, Arena&) { c_reportAdBufferingStarted(); },
    [](Decoder&, Arena&) { c_reportAdBufferingCompleted(); },
    [](Decoder& in, Arena& a) { c_reportExperimentName(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportSubPropertyID(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportViewSessionID(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportAppSessionID(a.keep(in.text())); },
    [](Decoder& in, Arena&) { c_reportPreload((in.byte() & 1) != 0); },
    [](Decoder& in, Arena& a) { const char* n = a.keep(in.text()); c_reportBasePlayerInfo(n, a.keep(in.text())); },
    [](Decoder& in, Arena& a) {
      const char* b = a.keep(in.text()); const char* m = a.keep(in.text());
      c_reportPlayerInfo(b, m, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) { const char* n = a.keep(in.text()); c_reportAppData(n, a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportWifiSSID(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportVideoQuality(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportDeviceCapabilities(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportSDKVersion(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportDeviceID(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { c_reportDeviceMarketingName(a.keep(in.text())); },
    [](Decoder& in, Arena& a) { const char* k = a.keep(in.text()); c_reportCustomMetadata(k, a.keep(in.text())); },
    [](Decoder& in, Arena& a) {
      const std::int64_t asn = in.wide(); const char* h = a.keep(in.text());
      const char* t = a.keep(in.text());
      c_reportNetworkInfo(asn, h, t, a.keep(in.text()));
    },
    [](Decoder& in, Arena& a) {
      const char* f = a.keep(in.text()); const char* m = a.keep(in.text());
      c_reportStreamInfo(f, m, a.keep(in.text()));
    },
    [](Decoder& in, Arena&) { c_disableVRTBuffering(in.integer()); },
    [](Decoder&, Arena&) { (void)c_getVersion(); (void)c_getRegistrationStatus(); },
};

// Taken from the table, so a new entry can be selected without another change. One selector byte
// reaches at most 256 entries.
constexpr std::size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

}  // namespace

// libcurl's TLS library keeps a small per-thread state that it releases only at its own
// clean-up, which a process that simply exits never reaches; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

// Decoder and arena are new for each input. The arena outlives the whole sequence of calls, so a
// text passed in one call is still there during later ones, but it is freed when this function
// returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The initialiser of a static local runs once, on the first input and ahead of every other
  // library call; later inputs rely on the two settings staying in force.
  static const bool quiet = [] {
    c_enableLogTrace(0);
    c_disableManifestsFetch(1);
    return true;
  }();
  (void)quiet;
  Decoder in(data, size);
  Arena arena;
  // Each round uses up at least its selector byte, so a short input ends the loop before the limit
  // does. The single byte 02 runs startSession with zeros for the rest: empty texts, mode 0, null
  // metadata and null callback. An empty input makes no call from the table.
  for (std::size_t calls = 0; calls < kMaxCalls && !in.done(); ++calls) {
    kCalls[in.byte() % kCallCount](in, arena);
  }
  // A stopped view arms no statistics timer, so no timer thread runs into the exit.
  c_reportPlayerState(2);
  return 0;
}
