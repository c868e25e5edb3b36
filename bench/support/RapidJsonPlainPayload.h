// The baseline of the payload benchmark: RapidJSON's Writer writing the generic payload of a
// statistics or event record straight from the record's fields, the plainest fast way to make
// the same document. Same members under the same conditions, in the same (key) order, so the
// document parses to the same values as the library's text; RapidJSON writes its own number texts
// (at most three decimals, trailing zeros cut) and this writes the payload id it is given rather
// than drawing one. Ad events are not covered (their "aif" and root replacements): the benchmark
// measures statistics and event records. Requires rapidjson (Debian rapidjson-dev).
//
// Plain functions; no state. The record and the id must live while the writer writes.
#pragma once

#include <rapidjson/writer.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MetricRecords.h"

namespace RapidJsonPlainPayload {

// Streams one record as a single JSON root object, with no intermediate tree. write() emits the
// root members and calls element() for the one object inside "qd", which calls one helper per
// group of fields. Output goes straight to the writer and a key can't be taken back, so a helper
// that may omit its group decides that before writing the group's key. The tests that open a group
// therefore have to agree with the tests on the members inside it.
template <typename Writer>
class DocumentWriter {
public:
    explicit DocumentWriter(Writer& writer) : w_(writer) {}

    void write(const MetricBundle& record, const char* payloadId) {
        const BundleSignature& sig = record.signature;
        const StreamingMetrics& m = record.metrics;
        w_.StartObject();
        // Only -1 means no interval; an interval of 0 is still written.
        if (sig.interval != -1) integer("i", sig.interval);
        // "pd" is present in every document: a negative duration is written as 0 rather than left
        // out.
        integer("pd", sig.playDuration > 0 ? sig.playDuration : 0);
        // "pt" is also unconditional, but its number type varies: 12.5 goes out as a double, while
        // zero, a negative value or NaN fails the test and goes out as the integer 0.
        if (sig.pbTime > 0.0) real("pt", sig.pbTime);
        else integer("pt", 0);
        key("qd");
        // The array holds exactly one element per document, since one call writes one record.
        w_.StartArray();
        element(m, payloadId);
        w_.EndArray();
        if (sig.timestamp > 0) integer("t", sig.timestamp);
        text("v", sig.version);
        w_.EndObject();
    }

private:
    // Passing the length picks the overload that takes a pointer and a size. strlen needs a
    // terminated name, which the string literals passed here are.
    void key(const char* name) { w_.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name))); }
    void integer(const char* name, int64_t value) {
        key(name);
        w_.Int64(value);
    }
    void real(const char* name, double value) {
        key(name);
        w_.Double(value);
    }
    void boolean(const char* name, bool value) {
        key(name);
        w_.Bool(value);
    }
    // The length comes from the string object, so a value with an embedded NUL is written whole
    // instead of being cut there.
    void string(const std::string& value) { w_.String(value.data(), static_cast<rapidjson::SizeType>(value.size())); }
    // An empty string counts as absent and drops the key along with the value. Callers can
    // therefore list their text members without testing each one.
    void text(const char* name, const std::string& value) {
        if (value.empty()) return;
        key(name);
        string(value);
    }
    // Tells whether at least one text would be written by text(), so a group can be skipped before
    // its key goes out. It takes pointers so that no string is copied into the list.
    static bool any(std::initializer_list<const std::string*> texts) {
        for (const std::string* t : texts) {
            if (!t->empty()) return true;
        }
        return false;
    }

    // The order of the calls is the key order of the element: cif, cm, ctg, pe, pif, sd, sdi, sgi,
    // sif. A new group has to be inserted at its sorted place, as nothing sorts the output later.
    void element(const StreamingMetrics& m, const char* payloadId) {
        w_.StartObject();
        clientInfo(m.clientInfo);
        contentMetadata(m.contentMetadata);
        if (!m.customTags.empty()) {
            key("ctg");
            w_.StartObject();
            for (const auto& tag : m.customTags) {
                // Tags bypass key() and text(): the name is a std::string with its own length, and
                // a tag with an empty value is still written, as "".
                w_.Key(tag.first.data(), static_cast<rapidjson::SizeType>(tag.first.size()));
                string(tag.second);
            }
            w_.EndObject();
        }
        event(m.pbEventInfo);
        samples(m.playbackInfos);
        streamId(m.streamId, payloadId);
        if (any({&m.sdkInfo.hFileVersion, &m.sdkInfo.sdkVersion})) {
            key("sdi");
            w_.StartObject();
            text("hv", m.sdkInfo.hFileVersion);
            text("sv", m.sdkInfo.sdkVersion);
            w_.EndObject();
        }
        segments(m.segmentInfos);
        // The stream id goes along because its live flag can decide the "td" member.
        streamInfo(m.streamInfo, m.streamId);
        w_.EndObject();
    }

    void clientInfo(const ClientInfo& c) {
        // Each text written below must also be in this list. One missing here would be lost
        // whenever it is the only field set, and one listed only here could produce an empty "cif"
        // object.
        if (!any({&c.location, &c.netOperator, &c.cdn, &c.sourceHostName, &c.playerRes, &c.nwType, &c.platform,
                  &c.model, &c.brand, &c.osVersion, &c.scrnRes, &c.device, &c.userAgent, &c.wifiSSID,
                  &c.wifiDataRate, &c.signalStrength, &c.appName, &c.appVersion, &c.videoQuality,
                  &c.deviceCapabilities, &c.deviceId, &c.deviceMarketingName}) &&
            !(c.latitude > 0.0) && !(c.longitude > 0.0) && c.asn <= 0) {
            return;
        }
        key("cif");
        w_.StartObject();
        text("apn", c.appName);
        text("apv", c.appVersion);
        if (c.asn > 0) integer("asn", c.asn);
        text("br", c.brand);
        text("c", c.cdn);
        text("d", c.device);
        text("dc", c.deviceCapabilities);
        text("di", c.deviceId);
        text("dm", c.deviceMarketingName);
        text("l", c.location);
        if (c.latitude > 0.0) real("lat", c.latitude);
        if (c.longitude > 0.0) real("lon", c.longitude);
        text("ml", c.model);
        text("nt", c.nwType);
        text("op", c.netOperator);
        text("p", c.platform);
        text("pr", c.playerRes);
        text("shn", c.sourceHostName);
        text("sr", c.scrnRes);
        text("ss", c.signalStrength);
        text("ua", c.userAgent);
        text("v", c.osVersion);
        text("vq", c.videoQuality);
        text("wd", c.wifiDataRate);
        text("ws", c.wifiSSID);
        w_.EndObject();
    }

    void contentMetadata(const ContentMetadata& c) {
        // These are the same nine texts as written below, so "cm" is never an empty object.
        if (!any({&c.assetId, &c.assetName, &c.contentType, &c.drmProtection, &c.episodeNumber, &c.genre, &c.season,
                  &c.seriesTitle, &c.videoId})) {
            return;
        }
        key("cm");
        w_.StartObject();
        text("ai", c.assetId);
        text("an", c.assetName);
        text("ct", c.contentType);
        text("dp", c.drmProtection);
        text("en", c.episodeNumber);
        text("g", c.genre);
        text("se", c.season);
        text("st", c.seriesTitle);
        text("vi", c.videoId);
        w_.EndObject();
    }

    void event(const PBEventInfo& e) {
        // The event name decides for the whole group: without it, a description, id or playback
        // time that is set is dropped too.
        if (e.event.empty()) return;
        key("pe");
        w_.StartObject();
        text("dsc", e.desc);
        text("e", e.event);
        text("id", e.eventId);
        // -1.0 stands for no time, so an event at 0.0 keeps its "pt".
        if (e.pbTime != -1.0) real("pt", e.pbTime);
        w_.EndObject();
    }

    // Mirrors the conditions in samples() member by member. If a member is added there but not
    // here, a sample holding only that member becomes null, or is cut off at the end of the array.
    static bool sampleWritesSomething(const PlaybackInfo& s) {
        return s.timestamp > 0 || s.latency != -1.0 || s.buffWait != -1.0 || !s.buffWaitType.empty() ||
               s.frameLoss != -1 || s.bwInUse != -1.0 || s.pbTime != -1.0 || s.sumBuffWait != -1.0 ||
               s.sumBuffWaitCIRR != -1.0 || s.sumBuffWaitVRT != -1.0 || s.upShiftCount != -1 ||
               s.downShiftCount != -1 || s.pauseDuration > 0 || s.seekDuration > 0 || s.progressMark > -1.0 ||
               (s.bitrate >= 0 && s.prevBitrate >= 0) ||
               (s.resWidth >= 0 && s.resHeight >= 0 && s.prevResWidth >= 0 && s.prevResHeight >= 0);
    }

    // How many elements the array has: up to the last one that writes a member (earlier ones
    // that write none are written as null).
    template <typename Element, typename Writes>
    static std::size_t writtenLength(const std::vector<Element>& list, Writes writes) {
        // The scan runs through the whole list because a later element can still raise the count.
        // If only the second of three elements writes something, the result is 2: the first
        // becomes null and the third is dropped. A result of 0 means no array at all.
        std::size_t count = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (writes(list[i])) count = i + 1;
        }
        return count;
    }

    void samples(const std::vector<PlaybackInfo>& list) {
        const std::size_t count = writtenLength(list, sampleWritesSomething);
        if (count == 0) return;
        key("pif");
        w_.StartArray();
        for (std::size_t i = 0; i < count; ++i) {
            const PlaybackInfo& s = list[i];
            if (!sampleWritesSomething(s)) {
                // The null keeps the later samples at their original index.
                w_.Null();
                continue;
            }
            w_.StartObject();
            // Bitrates go out as a pair and sizes as a set of four. A bitrate of 3000 with a
            // previous bitrate of -1 writes neither "b" nor "pb", while 0 counts as a value.
            const bool bitrates = s.bitrate >= 0 && s.prevBitrate >= 0;
            const bool sizes = s.resWidth >= 0 && s.resHeight >= 0 && s.prevResWidth >= 0 && s.prevResHeight >= 0;
            if (bitrates) integer("b", s.bitrate);
            if (s.bwInUse != -1.0) real("bu", s.bwInUse);
            if (s.buffWait != -1.0) real("bw", s.buffWait);
            text("bwt", s.buffWaitType);
            if (s.downShiftCount != -1) integer("ds", s.downShiftCount);
            if (s.frameLoss != -1) integer("fl", s.frameLoss);
            // Unlike the neighbouring tests for -1.0, this one drops everything at or below -1.0;
            // -0.5 would still be written.
            if (s.progressMark > -1.0) real("gm", s.progressMark);
            if (s.latency != -1.0) real("l", s.latency);
            if (bitrates) integer("pb", s.prevBitrate);
            // The sizes are written in two places because "pt" sorts between "prw" and "rh".
            if (sizes) {
                integer("prh", s.prevResHeight);
                integer("prw", s.prevResWidth);
            }
            if (s.pbTime != -1.0) real("pt", s.pbTime);
            if (sizes) {
                integer("rh", s.resHeight);
                integer("rw", s.resWidth);
            }
            if (s.sumBuffWait != -1.0) real("sb", s.sumBuffWait);
            if (s.sumBuffWaitCIRR != -1.0) real("sbc", s.sumBuffWaitCIRR);
            if (s.sumBuffWaitVRT != -1.0) real("sbv", s.sumBuffWaitVRT);
            if (s.seekDuration > 0) integer("sd", s.seekDuration);
            if (s.timestamp > 0) integer("t", s.timestamp);
            if (s.pauseDuration > 0) integer("ud", s.pauseDuration);
            if (s.upShiftCount != -1) integer("us", s.upShiftCount);
            w_.EndObject();
        }
        w_.EndArray();
    }

    // The group needs no guard, because "pi" and "pl" are written for every record and the object
    // can't be empty.
    void streamId(const StreamID& id, const char* payloadId) {
        key("sd");
        w_.StartObject();
        text("ai", id.assetId);
        text("an", id.assetName);
        text("asi", id.appSessionId);
        text("bpn", id.basePlayerName);
        text("bpv", id.basePlayerVersion);
        // The sentinel is tested before the cast, since a signed -1 converted to uint64_t would
        // appear as 18446744073709551615.
        if (id.customerId != -1) {
            key("ci");
            w_.Uint64(static_cast<uint64_t>(id.customerId));
        }
        text("dn", id.domainName);
        text("dsr", id.dataSrc);
        text("exn", id.experimentName);
        // A known false is written, so a reader can tell "not live" from a missing "il", which
        // means unknown.
        if (id.isLiveKnown) boolean("il", id.isLive);
        text("m", id.mode);  // not an ad event
        text("mt", id.mediaType);
        text("pb", id.playerBrand);
        key("pi");
        // This overload finds the length itself, so the id must be a terminated string. An empty
        // id is still written, unlike the members that go through text().
        w_.String(payloadId);
        boolean("pl", id.preload);
        text("pm", id.playerModel);
        text("pn", id.playerName);
        text("pv", id.playerVersion);
        text("sbi", id.subscriberId);
        text("sbt", id.subscriberType);
        text("sct", id.sourceType);
        text("sg", id.subscriberTag);
        text("si", id.sessionId);
        text("spi", id.subPropertyId);
        if (id.sst != -1) integer("sst", id.sst);
        text("su", id.streamURL);
        text("vi", id.videoId);
        text("vsi", id.viewSessionId);
        w_.EndObject();
    }

    // Leaves out the timestamp on purpose: segments() uses this test alone to decide on the array,
    // and adds the timestamp when it decides on single elements.
    static bool segmentCounts(const SegmentInfo& s) {
        return !s.aCodec.empty() || s.cbrBitrate >= 0 || s.cbrSize != -1 || !s.res.empty() || !s.vCodec.empty() ||
               s.downloadRate != -1.0;
    }

    void segments(const std::vector<SegmentInfo>& list) {
        // A time alone makes an element but does not make the array.
        if (writtenLength(list, segmentCounts) == 0) return;
        // The second count can be larger than the first. With a codec in the first segment and
        // only a time in the second, the first test gives 1 and this one 2, so the second becomes
        // an object with just "t". A list holding only times never gets here.
        const std::size_t count =
            writtenLength(list, [](const SegmentInfo& s) { return segmentCounts(s) || s.timestamp > 0; });
        key("sgi");
        w_.StartArray();
        for (std::size_t i = 0; i < count; ++i) {
            const SegmentInfo& s = list[i];
            // This is the exact opposite of the condition behind count, so the last element
            // written is always an object and null appears only before it.
            if (!segmentCounts(s) && s.timestamp <= 0) {
                w_.Null();
                continue;
            }
            w_.StartObject();
            text("ac", s.aCodec);
            if (s.cbrBitrate >= 0) integer("cb", s.cbrBitrate);
            if (s.cbrSize != -1) integer("cz", s.cbrSize);
            if (s.downloadRate != -1.0) real("dr", s.downloadRate);
            text("r", s.res);
            if (s.timestamp > 0) integer("t", s.timestamp);
            text("vc", s.vCodec);
            w_.EndObject();
        }
        w_.EndArray();
    }

    void streamInfo(const StreamInfo& s, const StreamID& id) {
        // A positive duration takes precedence over the live flag. 90.5 writes "td" as 90.5 even
        // for a live stream; no duration and known live writes -1; otherwise "td" is left out.
        const bool duration = s.totalDuration > 0.0;
        const bool live = !duration && id.isLiveKnown && id.isLive;
        // The live case is part of the guard, so a live stream with no other stream data still
        // gets a "sif" holding only "td". The two active flags are not, because they are written
        // only next to a track that already opens the group.
        if (!any({&s.maxRes, &s.minRes, &s.streamFormat, &s.subtitleTrack, &s.audioTrack}) && s.maxFps == -1.0 &&
            s.minFps == -1.0 && s.numOfProfile == -1 && !duration && !live) {
            return;
        }
        key("sif");
        w_.StartObject();
        text("ak", s.audioTrack);
        // The flag depends on the track being named, and only the value 1 gives true; any other
        // value is written as false.
        if (!s.subtitleTrack.empty()) boolean("is", s.isSubtitleActive == 1);
        if (!s.audioTrack.empty()) boolean("iv", s.isVDSActive == 1);
        if (s.minFps != -1.0) real("nf", s.minFps);
        if (s.numOfProfile != -1) integer("np", s.numOfProfile);
        text("nr", s.minRes);
        text("sf", s.streamFormat);
        text("sk", s.subtitleTrack);
        if (duration) real("td", s.totalDuration);
        else if (live) integer("td", -1);
        if (s.maxFps != -1.0) real("xf", s.maxFps);
        text("xr", s.maxRes);
        w_.EndObject();
    }

    // Borrowed, not owned: the writer has to outlive this object.
    Writer& w_;
};

// Deduces the writer type, so callers need not name it, and uses a temporary DocumentWriter for
// the one call. The call writes a complete root value, so a RapidJSON Writer has to be Reset
// before it is used for another record.
template <typename Writer>
void write(Writer& writer, const MetricBundle& record, const char* payloadId) {
    DocumentWriter<Writer>(writer).write(record, payloadId);
}

}  // namespace RapidJsonPlainPayload
