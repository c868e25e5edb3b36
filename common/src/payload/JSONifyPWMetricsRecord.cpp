// Generic analytics payload, the compact-writing entry point and the payload identifier.
#include "JSONifyPWMetricsRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "AdEventName.h"
#include "EntropySeeds.h"
#include "FreshMT19937.h"
#include "MD5.h"
#include "PayloadFields.h"
#include "PayloadPropertyMapping.h"
#include "PayloadTagObject.h"
#include "VQJsonWriter.h"

// Has external linkage, so code elsewhere can serialise with the same lock. In this file
// safeWriteString holds it while writing. It is not recursive: a thread that already owns it must
// not call safeWriteString.
std::mutex jsonMutex;

namespace {

using Keys = PayloadPropertyMapping;
using namespace PayloadFields;

// Both bounds are inclusive in the distribution that uses them, so the number has four to eight
// decimal digits.
constexpr int kRandomLowest = 1000;
constexpr int kRandomHighest = 99999999;
constexpr std::size_t kDigestLength = MD5::kHexDigestLength;
// The digest is handled as four blocks of this many hex digits, 32 in all.
constexpr std::size_t kDigestBlockLength = 8;
constexpr const char kStatisticsSeedWord[] = "STATS";
constexpr const char kPingSeedWord[] = "PING-PAYLOAD";
// For 64 bits digits10 is 19, which makes 22 characters. The longest texts, such as
// "-9223372036854775808", need 20, so the conversion in digestDecimal cannot run out of room.
constexpr std::size_t kDecimalCapacity = std::numeric_limits<uint64_t>::digits10 + 3;  // sign, digits

// Ad events carry the ad object and the ad's own play duration and position; ad-break events
// describe the break, not an ad, and are written like any other event.
bool isAdEvent(const PBEventInfo& event) { return AdEventName::isAdEventName(event.event); }

// Joins customer id, session id, timestamp and random number without separators: 42, "abc", 1700
// and 5000 give "42abc17005000". identifierOfPieces feeds the same pieces in the same order, so a
// change to one must be made in the other or the two ways of forming an identifier stop agreeing.
std::string seedPrefix(const MetricBundle& record, int randomNumber) {
    const StreamID& id = record.metrics.streamId;
    return std::to_string(id.customerId) + id.sessionId + std::to_string(record.signature.timestamp) +
           std::to_string(randomNumber);
}

// Returns the record's event name, or "STATS" for a record without one. The result may refer into
// the record, so it is valid only while the record lives; the fallback is static for the same
// reason, as a reference to a local would dangle.
const std::string& genericSeedWord(const MetricBundle& record) {
    static const std::string statistics = kStatisticsSeedWord;
    const std::string& event = record.metrics.pbEventInfo.event;
    return event.empty() ? statistics : event;
}

// The identifier's order of the digest's 8-digit blocks: 2, 4, 1, 3.
void reorderDigestBlocks(const char (&digest)[kDigestLength], char (&identifier)[PayloadIdentifier::kLength + 1]) {
    // Zero-based block positions. A digest of 11111111 22222222 33333333 44444444 comes out as
    // 22222222 44444444 11111111 33333333. The loop writes 32 characters and the terminator
    // follows, so the identifier array needs room for 33.
    constexpr std::size_t kOrder[] = {1, 3, 0, 2};
    char* next = identifier;
    for (const std::size_t block : kOrder) {
        next = std::copy_n(digest + block * kDigestBlockLength, kDigestBlockLength, next);
    }
    *next = '\0';
}

// MD5 takes 32-bit lengths; longer texts go in pieces.
void digestText(MD5& digest, const char* text, std::size_t length) {
    // Pieces of 2^30 bytes fit an unsigned int. A text of 2.5 * 2^30 bytes goes in as two full
    // pieces and a half one; an empty text makes no update at all. Since the digest runs over the
    // concatenation, the cuts do not change the result.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    for (std::size_t offset = 0; offset < length; offset += kPiece) {
        const std::size_t piece = length - offset < kPiece ? length - offset : kPiece;
        digest.update(text + offset, static_cast<unsigned int>(piece));
    }
}

// Feeds the decimal digits of an integer to the digest from a stack buffer. They are the same
// characters std::to_string gives, which keeps this path equal to seedPrefix.
template <typename Integer>
void digestDecimal(MD5& digest, Integer value) {
    char text[kDecimalCapacity];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator, so the length comes from the end pointer it returns.
    digestText(digest, text, static_cast<std::size_t>(result.ptr - text));
}

// The digest of the seed text, taken over its pieces so that the text itself is never built.
PayloadIdentifier identifierOfPieces(const MetricBundle& record, int randomNumber, const char* word,
                                     std::size_t wordLength) {
    const StreamID& id = record.metrics.streamId;
    MD5 digest;
    digestDecimal(digest, id.customerId);
    digestText(digest, id.sessionId.data(), id.sessionId.size());
    digestDecimal(digest, record.signature.timestamp);
    // The random number is what tells apart two payloads of one session that share timestamp and
    // event name.
    digestDecimal(digest, randomNumber);
    digestText(digest, word, wordLength);
    char hex[kDigestLength];
    digest.finalize().hexdigest(hex);
    PayloadIdentifier identifier;
    reorderDigestBlocks(hex, identifier.text);
    return identifier;
}

// Each part below is made as its own object and comes back null when the part wrote nothing
// (the element then carries no member for it, not even "{}").
Json::Value takeIfWritten(PayloadObject& object, bool written) {
    // take() is called only for a part that wrote something; the null value otherwise is what
    // putIfWritten later recognises as "leave this member out".
    return written ? object.take() : Json::Value();
}

// Shows the pattern of the part builders: each put reports whether it wrote its member, the
// reports are gathered in one flag, and takeIfWritten turns the flag into an object or null.
Json::Value contentMetadataObject(const ContentMetadata& content, PayloadLeases& leases) {
    PayloadObject object(skeletons(ObjectKind::ContentMetadata), &leases);
    bool written = false;
    // The |= form runs every put whatever the flag already holds. Rewriting it with a
    // short-circuiting || would stop after the first member written and lose the rest.
    written |= putText(object, Keys::ASSETID, content.assetId);
    written |= putText(object, Keys::ASSETNAME, content.assetName);
    written |= putText(object, Keys::VIDEOID, content.videoId);
    written |= putText(object, Keys::CONTENTTYPE, content.contentType);
    written |= putText(object, Keys::DRMPROTECTION, content.drmProtection);
    written |= putText(object, Keys::EPISODENUMBER, content.episodeNumber);
    written |= putText(object, Keys::GENRE, content.genre);
    written |= putText(object, Keys::SEASON, content.season);
    written |= putText(object, Keys::SERIESTITLE, content.seriesTitle);
    return takeIfWritten(object, written);
}

// "sd", without its payload identifier: the gate decides first whether there is a payload.
void putStreamId(PayloadObject& object, const StreamID& id, bool adEvent) {
    // No flag is gathered in this part: the stream object is put into every payload, and its
    // preload member is always written.
    putSessionIdentity(object, id);
    putText(object, Keys::STREAM_URL, id.streamURL);
    putText(object, Keys::ASSETID, id.assetId);
    putText(object, Keys::ASSETNAME, id.assetName);
    putText(object, Keys::VIDEOID, id.videoId);
    putText(object, Keys::SUBSCRIBER_TYPE, id.subscriberType);
    putText(object, Keys::SUBSCRIBER_TAG, id.subscriberTag);
    // The mode is left out of ad events.
    if (!adEvent) putText(object, Keys::MODE, id.mode);
    // An unknown live state is omitted, so a reader can tell "not known" from "not live".
    if (id.isLiveKnown) object.putBool(Keys::ISLIVE, id.isLive);
    object.putBool(Keys::PRELOAD, id.preload);
    putText(object, Keys::PLAYERNAME, id.playerName);
    putText(object, Keys::PLAYERVERSION, id.playerVersion);
    putText(object, Keys::PLAYERBRAND, id.playerBrand);
    putText(object, Keys::PLAYERMODEL, id.playerModel);
    putText(object, Keys::DOMAINNAME, id.domainName);
    putText(object, Keys::EXPERIMENTNAME, id.experimentName);
    putText(object, Keys::SUBPROPERTYID, id.subPropertyId);
    putText(object, Keys::VIEWSESSIONID, id.viewSessionId);
    putText(object, Keys::APPSESSIONID, id.appSessionId);
    putText(object, Keys::BASEPLAYERNAME, id.basePlayerName);
    putText(object, Keys::BASEPLAYERVERSION, id.basePlayerVersion);
    putText(object, Keys::SOURCETYPE, id.sourceType);
    putText(object, Keys::MEDIATYPE, id.mediaType);
}

Json::Value streamInfoObject(const StreamInfo& info, const StreamID& id, PayloadLeases& leases) {
    PayloadObject object(skeletons(ObjectKind::StreamInfo), &leases);
    bool written = false;
    written |= putText(object, Keys::MAX_RES, info.maxRes);
    written |= putText(object, Keys::MIN_RES, info.minRes);
    written |= putRealUnlessUnset(object, Keys::MAX_FPS, info.maxFps);
    written |= putRealUnlessUnset(object, Keys::MIN_FPS, info.minFps);
    written |= putIntUnlessUnset(object, Keys::NUM_OF_PROFILE, info.numOfProfile);
    // Three outcomes: a positive duration is written as it is, even for a live stream; without one
    // a stream known to be live gets -1; anything else gets no duration member. So 3600.5 stays
    // 3600.5, and 0 on a stream not known to be live writes nothing.
    if (info.totalDuration > 0.0) {
        object.putReal(Keys::TOTAL_DURATION, info.totalDuration);
        written = true;
    } else if (id.isLiveKnown && id.isLive) {
        // A live stream has no duration; the back end expects the integer -1 for it.
        object.putInt(Keys::TOTAL_DURATION, -1);
        written = true;
    }
    written |= putText(object, Keys::STREAM_FORMAT, info.streamFormat);
    // The active flag only has meaning beside a track, so it is written just when the track text
    // was. Any state other than 1 is sent as false.
    if (putText(object, Keys::SUBTITLE_TRACK, info.subtitleTrack)) {
        object.putBool(Keys::IS_SUBTITLE_ACTIVE, info.isSubtitleActive == 1);
        written = true;
    }
    // Same rule as for subtitles: no audio track, no flag.
    if (putText(object, Keys::AUDIO_TRACK, info.audioTrack)) {
        object.putBool(Keys::IS_VDS_ACTIVE, info.isVDSActive == 1);
        written = true;
    }
    return takeIfWritten(object, written);
}

Json::Value clientInfoObject(const ClientInfo& client, PayloadLeases& leases) {
    PayloadObject object(skeletons(ObjectKind::ClientInfo), &leases);
    bool written = false;
    written |= putText(object, Keys::LOCATION, client.location);
    if (client.latitude > 0.0) {
        object.putReal(Keys::LATITUDE, client.latitude);
        written = true;
    }
    if (client.longitude > 0.0) {
        object.putReal(Keys::LONGITUDE, client.longitude);
        written = true;
    }
    written |= putText(object, Keys::OPERATOR, client.netOperator);
    written |= putText(object, Keys::CDN, client.cdn);
    written |= putText(object, Keys::SOURCE_HOST_NAME, client.sourceHostName);
    written |= putText(object, Keys::PLAYER_RES, client.playerRes);
    written |= putIntIfPositive(object, Keys::ASN, client.asn);
    written |= putText(object, Keys::NW_TYPE, client.nwType);
    written |= putText(object, Keys::PLATFORM, client.platform);
    written |= putText(object, Keys::MODEL, client.model);
    written |= putText(object, Keys::BRAND, client.brand);
    written |= putText(object, Keys::VERSION, client.osVersion);
    written |= putText(object, Keys::SCRNRES, client.scrnRes);
    written |= putText(object, Keys::DEVICE, client.device);
    written |= putText(object, Keys::USERAGENT, client.userAgent);
    written |= putText(object, Keys::WIFISSID, client.wifiSSID);
    written |= putText(object, Keys::WIFIDATARATE, client.wifiDataRate);
    written |= putText(object, Keys::SIGNALSTRENGTH, client.signalStrength);
    written |= putText(object, Keys::APPNAME, client.appName);
    written |= putText(object, Keys::APPVERSION, client.appVersion);
    written |= putText(object, Keys::VIDEOQUALITY, client.videoQuality);
    written |= putText(object, Keys::DEVICECAPABILITIES, client.deviceCapabilities);
    written |= putText(object, Keys::DEVICEID, client.deviceId);
    written |= putText(object, Keys::DEVICEMARKETINGNAME, client.deviceMarketingName);
    return takeIfWritten(object, written);
}

Json::Value sdkInfoObject(const SDKInfo& sdk, PayloadLeases& leases) {
    PayloadObject object(skeletons(ObjectKind::SdkInfo), &leases);
    bool written = false;
    written |= putText(object, Keys::HFILEVERSION, sdk.hFileVersion);
    written |= putText(object, Keys::SDKVERSION, sdk.sdkVersion);
    return takeIfWritten(object, written);
}

// The ad object. The ad's play duration and position go to the root (putSignature) and count
// as ad data here.
Json::Value adInfoObject(const AdInfo& ad, PayloadLeases& leases) {
    PayloadObject object(skeletons(ObjectKind::AdInfo), &leases);
    // Starting from true when either value is set keeps the ad object in the payload even if no
    // other ad member is known; it then holds just the bumper flag. Zero counts as set, a negative
    // value as unset.
    bool written = ad.adPlayDuration >= 0.0 || ad.adPbTime >= 0.0;
    // Zero is a valid duration and is written; only negative values mean unset. The interval below
    // follows the same rule.
    if (ad.adDuration >= 0.0) {
        object.putReal(Keys::ADDURATION, ad.adDuration);
        written = true;
    }
    if (ad.adInterval >= 0.0) {
        object.putReal(Keys::ADINTERVAL, ad.adInterval);
        written = true;
    }
    written |= putIntIfPositive(object, Keys::ADBITRATE, ad.adBitrate);
    written |= putText(object, Keys::ADID, ad.adId);
    written |= putText(object, Keys::ADCREATIVEID, ad.adCreativeId);
    written |= putText(object, Keys::ADTITLE, ad.adTitle);
    written |= putText(object, Keys::ADCLIENT, ad.adClient);
    written |= putText(object, Keys::ADCREATIVETYPE, ad.adCreativeType);
    written |= putText(object, Keys::ADLINEAR, ad.adLinear);
    written |= putText(object, Keys::ADSYSTEM, ad.adSystem);
    written |= putText(object, Keys::ADRESOLUTION, ad.adResolution);
    written |= putText(object, Keys::ADURL, ad.adUrl);
    object.putBool(Keys::ISBUMPER, ad.isBumper);  // always present, but alone it is no ad data
    written |= putText(object, Keys::ADPOSITION, ad.adPosition);
    // The index has its own lower limit because, unlike pod length and position, it is not
    // required to be positive.
    if (ad.adPodIndex >= kLowestAdPodIndex) {
        object.putInt(Keys::ADPODINDEX, ad.adPodIndex);
        written = true;
    }
    written |= putIntIfPositive(object, Keys::ADPODLENGTH, ad.adPodLength);
    written |= putIntIfPositive(object, Keys::ADPODPOSITION, ad.adPodPosition);
    return takeIfWritten(object, written);
}

Json::Value eventObject(const PBEventInfo& event, PayloadLeases& leases) {
    // The event name decides alone: without it a description, id or playback time is dropped too,
    // and the element has no event member.
    if (event.event.empty()) return Json::Value();
    PayloadObject object(skeletons(ObjectKind::Event), &leases);
    // The name is known to be non-empty here, so it is put directly and the object always has at
    // least one member; that is why no flag is needed.
    object.putText(Keys::EVENT, event.event);
    putText(object, Keys::DESC, event.desc);
    putText(object, Keys::EVENT_ID, event.eventId);
    putRealUnlessUnset(object, Keys::PB_TIME, event.pbTime);
    return object.take();
}

// Element i of the array belongs to list element i. An element that wrote nothing is not set,
// so it stays null when a later element is set, and is absent when none is.
void setElement(Json::Value& array, std::size_t index, Json::Value&& element) {
    // Callers go through their lists in ascending order, so index is never below the array's size.
    // With elements 0 and 2 written and 1 empty, 0 is appended, then 2 is set beyond the end,
    // giving [e0, null, e2].
    if (index == array.size()) array.append(std::move(element));  // no gap: no search for the place
    else array[static_cast<Json::ArrayIndex>(index)] = std::move(element);
}

Json::Value segmentsArray(const std::vector<SegmentInfo>& segments, PayloadLeases& leases) {
    Json::Value array(Json::arrayValue);
    // Tells whether any segment holds more than a timestamp. It covers the whole list, unlike the
    // emptiness test on each object, so a time-only segment still keeps its place when another
    // segment has real data.
    bool counted = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentInfo& segment = segments[i];
        PayloadObject object(skeletons(ObjectKind::Segment), &leases);
        counted |= putText(object, Keys::ACODEC, segment.aCodec);
        // Zero is accepted as a known bitrate and counts as segment data.
        if (segment.cbrBitrate >= 0) {
            object.putInt(Keys::CBRBITRATE, segment.cbrBitrate);
            counted = true;
        }
        counted |= putIntUnlessUnset(object, Keys::CBRSIZE, segment.cbrSize);
        counted |= putText(object, Keys::RES, segment.res);
        putIntIfPositive(object, Keys::TIMESTAMP, segment.timestamp);  // a time alone is no segment data
        counted |= putText(object, Keys::VCODEC, segment.vCodec);
        counted |= putRealUnlessUnset(object, Keys::DOWNLOADRATE, segment.downloadRate);
        // With segment 0 holding only a time and segment 1 a codec, both are set and the array is
        // kept. If every segment had only a time, they would be set here and discarded after the
        // loop.
        if (!object.empty()) setElement(array, i, object.take());
    }
    if (!counted) {
        // The elements were already taken into the array, so their leases must be returned before
        // the local array is destroyed.
        leases.giveBack(array);  // time-only elements, leased, dropped with the array
        return Json::Value();
    }
    return array;
}

// Builds the playback samples. Here a timestamp alone is enough to keep a sample, in contrast to
// segmentsArray, so the emptiness of each object is the only test and the results of the puts are
// not gathered.
Json::Value samplesArray(const std::vector<PlaybackInfo>& samples, PayloadLeases& leases) {
    Json::Value array(Json::arrayValue);
    bool written = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PlaybackInfo& sample = samples[i];
        PayloadObject object(skeletons(ObjectKind::Sample), &leases);
        putIntIfPositive(object, Keys::TIMESTAMP, sample.timestamp);
        putRealUnlessUnset(object, Keys::LATENCY, sample.latency);
        putRealUnlessUnset(object, Keys::BUFFWAIT, sample.buffWait);
        putText(object, Keys::BUFFWAITTYPE, sample.buffWaitType);
        putIntUnlessUnset(object, Keys::FRAMELOSS, sample.frameLoss);
        putRealUnlessUnset(object, Keys::BWINUSE, sample.bwInUse);
        putRealUnlessUnset(object, Keys::PB_TIME, sample.pbTime);
        putRealUnlessUnset(object, Keys::SUMBUFFWAIT, sample.sumBuffWait);
        putRealUnlessUnset(object, Keys::SUMBUFFWAITCIRR, sample.sumBuffWaitCIRR);
        putRealUnlessUnset(object, Keys::SUMBUFFWAITVRT, sample.sumBuffWaitVRT);
        putIntUnlessUnset(object, Keys::UPSHIFTCOUNT, sample.upShiftCount);
        putIntUnlessUnset(object, Keys::DOWNSHIFTCOUNT, sample.downShiftCount);
        putIntIfPositive(object, Keys::PAUSEDURATION, sample.pauseDuration);
        putIntIfPositive(object, Keys::SEEKDURATION, sample.seekDuration);
        // Strictly greater than the unset mark, so zero progress is written if it lies above that
        // mark, and anything at or below it is omitted.
        if (sample.progressMark > kUnsetReal) object.putReal(Keys::PROGRESSMARK, sample.progressMark);
        // A switch is written only when both sides of it are known.
        if (sample.bitrate >= 0 && sample.prevBitrate >= 0) {
            // A first bitrate of 3000 with no previous one (-1) therefore writes neither member,
            // while a change from 0 to 3000 writes both.
            object.putInt(Keys::BITRATE, sample.bitrate);
            object.putInt(Keys::PREVBITRATE, sample.prevBitrate);
        }
        // The resolution needs all four numbers; a single negative one drops the whole group. It
        // is tested apart from the bitrate, so either change can be sent without the other.
        if (sample.resWidth >= 0 && sample.resHeight >= 0 && sample.prevResWidth >= 0 &&
            sample.prevResHeight >= 0) {
            object.putInt(Keys::RESWIDTH, sample.resWidth);
            object.putInt(Keys::RESHEIGHT, sample.resHeight);
            object.putInt(Keys::PREVRESWIDTH, sample.prevResWidth);
            object.putInt(Keys::PREVRESHEIGHT, sample.prevResHeight);
        }
        if (!object.empty()) {
            setElement(array, i, object.take());
            written = true;
        }
    }
    // No element was set in this case, so unlike in segmentsArray there is nothing in the array to
    // give back.
    if (!written) return Json::Value();
    return array;
}

// Builds the whole payload: gate, root signature, the separate parts, the element that joins them,
// and the final text. Returns false without building anything when the gate refuses the record.
bool writeGenericPayload(const MetricBundle& record, std::string& out) {
    // Cleared before the gate, so a refused record cannot leave the previous payload in the
    // caller's buffer.
    out.clear();
    // Runs ahead of everything costly: no object is leased and no random value is used up for a
    // record that will not be sent.
    if (!passesGate(record)) return false;
    const StreamingMetrics& metrics = record.metrics;
    // Worked out once because three places must agree on it: the ad values in the root, the mode
    // in the stream object and the ad object itself.
    const bool adEvent = isAdEvent(metrics.pbEventInfo);

    // Every part lives until the root is written: the objects refer to them until take(). The
    // objects are leased and go back once the text is written (finishPayload).
    PayloadLeases leases;
    // Every builder gets a pointer to leases, which is declared first and so destroyed last;
    // moving that declaration below a builder would leave the builder with a dangling pointer at
    // scope exit.
    PayloadObject root(skeletons(ObjectKind::Root), &leases);
    putSignature(root, record.signature, adEvent ? &metrics.adInfo : nullptr);
    Json::Value contentMetadata = contentMetadataObject(metrics.contentMetadata, leases);
    PayloadObject streamIdBuilder(skeletons(ObjectKind::StreamId), &leases);
    putStreamId(streamIdBuilder, metrics.streamId, adEvent);
    // Kept as a named local up to the end of the function, so the characters put as static text in
    // the next statement still exist when the payload is written.
    const PayloadIdentifier payloadId = genericPayloadIdentifier(record, generateRandomNumber());
    streamIdBuilder.putStaticText(Keys::PAYLOADID, payloadId.text);
    // Taken only after the payload identifier was put, since the object is complete from here on.
    Json::Value streamId = streamIdBuilder.take();
    Json::Value streamInfo = streamInfoObject(metrics.streamInfo, metrics.streamId, leases);
    Json::Value clientInfo = clientInfoObject(metrics.clientInfo, leases);
    Json::Value sdkInfo = sdkInfoObject(metrics.sdkInfo, leases);
    // For any other event the ad data of the record is ignored, even when it is filled in.
    Json::Value adInfo = adEvent ? adInfoObject(metrics.adInfo, leases) : Json::Value();
    Json::Value event = eventObject(metrics.pbEventInfo, leases);
    Json::Value segments = segmentsArray(metrics.segmentInfos, leases);
    Json::Value samples = samplesArray(metrics.playbackInfos, leases);
    Json::Value customTags = customTagsObject(metrics.customTags, leases);

    PayloadObject element(skeletons(ObjectKind::Element), &leases);
    putIfWritten(element, Keys::CONTENT_METADATA, contentMetadata);
    // Put without a test, unlike its neighbours: the stream object is never null.
    element.putTree(Keys::STREAM_ID, streamId);
    putIfWritten(element, Keys::STREAM_INFO, streamInfo);
    putIfWritten(element, Keys::CLIENT_INFO, clientInfo);
    putIfWritten(element, Keys::SDK_INFO, sdkInfo);
    putIfWritten(element, Keys::AD_INFO, adInfo);
    putIfWritten(element, Keys::PB_EVENT_INFO, event);
    putIfWritten(element, Keys::SEG_INFO, segments);
    putIfWritten(element, Keys::PB_INFO, samples);
    putIfWritten(element, Keys::CUSTOM_TAGS, customTags);
    Json::Value elementTree = element.take();
    // The element and the leases are handed over together because the leased objects may be
    // returned only once the text has been written from them.
    return finishPayload(root, elementTree, out, leases);
}

}  // namespace

// Draws one number from a generator made for this call, so no generator is shared between threads.
// The seed and its precomputed first output must come from the same EntropySeed, or the sequence
// would not be the one belonging to the seed. Should the distribution reject the first output, the
// generator simply goes on with its second.
int generateRandomNumber() {
    const EntropySeed seed = nextEntropySeed();
    FreshMT19937 generator(seed.value, seed.firstOutput);
    std::uniform_int_distribution<int> draw(kRandomLowest, kRandomHighest);
    return draw(generator);
}

// The full text whose digest is the generic identifier, for example "42abc17005000STATS" for a
// record without an event. genericPayloadIdentifier reaches the same digest without building this
// text.
std::string genericPayloadSeed(const MetricBundle& record, int randomNumber) {
    return seedPrefix(record, randomNumber) + genericSeedWord(record);
}

// The ping counterpart. Its fixed word replaces the event name, so the record's event has no
// influence on a ping identifier.
std::string pingPayloadSeed(const MetricBundle& record, int randomNumber) {
    return seedPrefix(record, randomNumber) + kPingSeedWord;
}

// Digests a ready-made seed text and reorders the blocks as identifierOfPieces does, so seed and
// pieces lead to the same identifier for the same record and number.
std::string payloadIdentifierFromSeed(const std::string& seed) {
    char hex[kDigestLength];
    MD5(seed).hexdigest(hex);
    PayloadIdentifier identifier;
    reorderDigestBlocks(hex, identifier.text);
    return identifier.text;
}

PayloadIdentifier genericPayloadIdentifier(const MetricBundle& record, int randomNumber) {
    // The reference may point into the record, which outlives the call below; its length is passed
    // along, so the word needs no terminator.
    const std::string& word = genericSeedWord(record);
    return identifierOfPieces(record, randomNumber, word.data(), word.size());
}

PayloadIdentifier pingPayloadIdentifier(const MetricBundle& record, int randomNumber) {
    // sizeof counts the terminating NUL of the array; without the - 1 it would enter the digest
    // and the result would differ from that of pingPayloadSeed.
    return identifierOfPieces(record, randomNumber, kPingSeedWord, sizeof kPingSeedWord - 1);
}

bool JSONifyPWMetricsRecord::safeWriteString(const Json::Value& value, std::string& out) {
    return containFailures(out, [&] {
        // Taken inside the contained block, so the guard is released during unwinding when the
        // writer throws, before the failure is turned into a return value.
        std::lock_guard<std::mutex> guard(jsonMutex);
        VQJson::writeStringOrThrow(VQJson::WriterSettings::compact(), value, out);
        // Reached only when the writer did not throw, so true means the text is complete.
        return true;
    });
}

bool JSONifyPWMetricsRecord::getJsonifiedString(const MetricBundle& record, std::string& out) {
    // A refusal by the gate and a failure while building both reach the caller as false.
    return containFailures(out, [&] { return writeGenericPayload(record, out); });
}
