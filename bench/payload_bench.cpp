// Cost of turning records into the generic payload, and of our JSON writer against RapidJSON's
// Writer on the same document.
//
//   BM_GenericPayloadStatistics / BM_GenericPayloadEvent: the whole getJsonifiedString call
//     (tree building, payload id with its random draw and MD5, compact write under jsonMutex).
//   BM_OurWriterStatistics / BM_RapidJsonWriterStatistics (and ...Event): writing only, from the
//     same jsoncpp tree, each into a fresh output buffer; RapidJSON keeps three decimals too.
//   BM_InterleavedStatisticsVsRapidJson: the whole statistics call and RapidJSON's walk of the
//     jsoncpp tree of the same document alternately in one loop, medians of each.
//   BM_InterleavedRealDataVsPlainRapidJson: the whole call on a statistics record that carries a
//     real application's descriptive data (tests/support/RealApplicationData.h), alternated with
//     RapidJSON writing the same document straight from the record's fields
//     (support/RapidJsonPlainPayload.h), the baseline of the goal (whole call within 4x);
//     kInterleavedRepetitions repetitions, main prints the median and range of their ratios.
//   BM_InterleavedTagsVsPlainRapidJson/tags:N: the same for an event record with the real data
//     and N custom tags (0, 10, 100, 1000); main prints each side's cost per tag.
// main also prints ours/reference for the writers and for the whole call from the medians of
// five repetitions run in shuffled order, and checks that the plain baseline's document holds
// the same values as ours.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "JSONifyPWMetricsRecord.h"
#include "RealApplicationData.h"
#include "VQJsonWriter.h"
#include "support/Percentiles.h"
#include "support/RatioReporter.h"

#ifdef VQ_HAVE_RAPIDJSON
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "support/RapidJsonPlainPayload.h"
#endif

namespace {

// These two counts shape the statistics record only: eventRecord cuts both lists back to one
// entry, and realDataEventRecord drops the segments altogether.
constexpr int kSamplesPerStatisticsRecord = 6;
constexpr int kSegmentsPerStatisticsRecord = 4;
// Given to each RapidJSON writer before it writes. The fractions that statisticsRecord sets have
// at most three decimals (4000.125, 5120.75), so the limit costs them no digits.
constexpr int kRapidJsonDecimals = 3;

// Every value is a literal, so each call builds the same record. The other record builders start
// from this one, so a changed or added field shifts the document size and the timings of all
// benchmarks here.
MetricBundle statisticsRecord() {
    MetricBundle record;
    record.signature.interval = 30;
    record.signature.playDuration = 125;
    record.signature.pbTime = 130.25;
    record.signature.timestamp = 1700000000123;
    record.signature.version = "3.0.0";
    // The references to the sub-structures write straight into `record`; a copy in their place
    // would leave the returned record empty in that part.
    StreamID& id = record.metrics.streamId;
    id.streamURL = "https://cdn.example/vod/asset-1/master.m3u8";
    id.assetId = "asset-1";
    id.assetName = "Asset One";
    id.videoId = "video-1";
    id.subscriberId = "0123456789abcdef0123456789abcdef";
    id.subscriberType = "premium";
    id.subscriberTag = "tag-1";
    id.sessionId = "5f1c2a3b-1111-4222-8333-944445555666-1700000000000";
    id.mode = "KDX_MODE_DISABLED";
    id.dataSrc = "Player";
    id.playerName = "AVPlayer";
    id.domainName = "example.com";
    id.playerVersion = "1.2.3";
    id.playerModel = "model-x";
    id.playerBrand = "brand-y";
    id.experimentName = "exp";
    id.subPropertyId = "sub-prop";
    id.viewSessionId = "view-1";
    id.appSessionId = "app-1";
    id.basePlayerName = "base";
    id.basePlayerVersion = "9.9";
    id.sst = 1699999990000;
    id.customerId = 42;
    id.isLiveKnown = true;
    id.preload = true;
    id.sourceType = "HLS";
    id.mediaType = "video";
    StreamInfo& info = record.metrics.streamInfo;
    info.maxRes = "1920x1080";
    info.minRes = "640x360";
    info.streamFormat = "HLS";
    info.maxFps = 30.0;
    info.minFps = 24.0;
    info.totalDuration = 3600.5;
    info.numOfProfile = 5;
    info.subtitleTrack = "en";
    info.audioTrack = "de";
    // Only the timestamp and the rate vary between segments: the rates run from 5120.75 to
    // 5123.75, the timestamps one millisecond apart.
    for (int i = 0; i < kSegmentsPerStatisticsRecord; ++i) {
        SegmentInfo segment;
        segment.timestamp = 1700000000000 + i;
        segment.res = "1280x720";
        segment.cbrBitrate = 2500000;
        segment.vCodec = "avc1.64001f";
        segment.aCodec = "mp4a.40.2";
        segment.downloadRate = 5120.75 + i;
        record.metrics.segmentInfos.push_back(segment);
    }
    ClientInfo& client = record.metrics.clientInfo;
    client.location = "52.520000' 13.250000''";
    client.latitude = 52.52;
    client.longitude = 13.25;
    client.netOperator = "Operator";
    client.cdn = "cdn-a";
    client.nwType = "WIFI";
    client.asn = 3320;
    client.sourceHostName = "host.example";
    client.playerRes = "1280x720";
    client.platform = "Linux";
    client.model = "Pixel";
    client.brand = "Google";
    client.osVersion = "14";
    client.scrnRes = "1080x2400";
    client.device = "phone";
    client.wifiSSID = "home";
    client.wifiDataRate = "866";
    client.signalStrength = "80";
    client.videoQuality = "HD";
    client.deviceId = "dev-1";
    client.deviceMarketingName = "Pixel 8";
    client.appName = "App";
    client.appVersion = "2.0";
    client.deviceCapabilities = "hdr";
    // The samples differ in timestamp and position alone, the position going from 130.25 to 135.25
    // over the six.
    for (int i = 0; i < kSamplesPerStatisticsRecord; ++i) {
        PlaybackInfo sample;
        sample.timestamp = 1700000000123 + i;
        sample.latency = 850.0;
        sample.buffWait = 350.5;
        sample.buffWaitType = "CIRR";
        sample.frameLoss = 3;
        sample.bwInUse = 4000.125;
        sample.pbTime = 130.25 + i;
        // The total is kept equal to its two parts below: 350.5 + 349.5 = 700.0.
        sample.sumBuffWait = 700.0;
        sample.sumBuffWaitCIRR = 350.5;
        sample.sumBuffWaitVRT = 349.5;
        sample.upShiftCount = 2;
        sample.downShiftCount = 1;
        sample.pauseDuration = 1500;
        sample.seekDuration = 2500;
        sample.progressMark = 3.6;
        sample.bitrate = 2500000;
        sample.prevBitrate = 1200000;
        sample.resWidth = 1280;
        sample.resHeight = 720;
        sample.prevResWidth = 640;
        sample.prevResHeight = 360;
        record.metrics.playbackInfos.push_back(sample);
    }
    record.metrics.sdkInfo.sdkVersion = "2.1.0";
    record.metrics.sdkInfo.hFileVersion = "3.0.0";
    ContentMetadata& content = record.metrics.contentMetadata;
    content.assetId = "asset-1";
    content.assetName = "Asset One";
    content.contentType = "movie";
    content.drmProtection = "FairPlay";
    content.episodeNumber = "3";
    content.genre = "drama";
    content.season = "2";
    content.seriesTitle = "Series";
    content.videoId = "video-1";
    record.metrics.customTags["genre2"] = "x";
    record.metrics.customTags["campaign"] = "spring";
    return record;
}

// The same descriptive fields as the statistics record with one segment, one sample and an event
// added, so the two payloads differ mainly in their repeated parts.
MetricBundle eventRecord() {
    MetricBundle record = statisticsRecord();
    record.metrics.segmentInfos.resize(1);
    record.metrics.playbackInfos.resize(1);
    record.metrics.pbEventInfo.event = "RENDITION_CHANGE";
    record.metrics.pbEventInfo.eventId = "RENDITION_CHANGE";
    // The description is itself JSON text inside a string, so each of its six quotes has to be
    // escaped by the writers, which the plain strings elsewhere in the record do not ask for.
    record.metrics.pbEventInfo.desc = "{\"bitrate\":2500000,\"height\":720,\"width\":1280}";
    record.metrics.pbEventInfo.pbTime = 130.25;
    return record;
}

// The application's data goes on top of the synthetic record, so whatever applyTo leaves alone
// keeps the values of statisticsRecord.
MetricBundle realDataStatisticsRecord() {
    MetricBundle record = statisticsRecord();
    RealApplicationData::applyTo(record);
    return record;
}

// The record for one point of the tag series. Everything except the custom tags is the same for
// every `tags`, which lets printTagRuns put the difference between two points down to the tags.
MetricBundle realDataEventRecord(int tags) {
    MetricBundle record = realDataStatisticsRecord();
    record.metrics.segmentInfos.clear();
    record.metrics.playbackInfos.resize(1);
    record.metrics.pbEventInfo.event = "SEEK_COMPLETE";
    record.metrics.pbEventInfo.eventId = "SEEK_COMPLETE";
    record.metrics.pbEventInfo.desc = "Playback Seek Completed";
    record.metrics.pbEventInfo.pbTime = 130.25;
    // Removes the tags inherited from the statistics record, so that 0 really means none and the
    // 0-tag run can serve as the base.
    record.metrics.customTags.clear();
    for (int i = 0; i < tags; ++i) {
        // Assignment by key: two equal keys would collapse into one entry, so the record holds
        // `tags` entries only as long as customTagKey gives a different key for each index.
        record.metrics.customTags[RealApplicationData::customTagKey(i)] = RealApplicationData::customTagValue(i);
    }
    return record;
}

// The document the payload writer writes for a record, as a jsoncpp tree.
Json::Value payloadTree(const MetricBundle& record) {
    // Going through the text and back gives both writers a tree of exactly what the payload code
    // emits, not a hand-made imitation. The payload id in it is the one drawn by this call.
    std::string text;
    JSONifyPWMetricsRecord::getJsonifiedString(record, text);
    Json::CharReaderBuilder builder;
    Json::Value tree;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(builder, in, &tree, &errors);
    return tree;
}

void BM_GenericPayloadStatistics(benchmark::State& state) {
    // Built before the loop, so filling the record is not part of the measured time.
    const MetricBundle record = statisticsRecord();
    for (auto _ : state) {
        // A new string in each iteration makes the growth of the output buffer part of the cost;
        // one string reused across iterations would keep its capacity and hide it.
        std::string out;
        JSONifyPWMetricsRecord::getJsonifiedString(record, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GenericPayloadStatistics);

void BM_GenericPayloadEvent(benchmark::State& state) {
    const MetricBundle record = eventRecord();
    for (auto _ : state) {
        std::string out;
        JSONifyPWMetricsRecord::getJsonifiedString(record, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GenericPayloadEvent);

// Times the writer alone: the tree and the settings exist before the loop starts. runRapidJson is
// its counterpart and has to stay alike in structure for printRatio to compare the two fairly.
void runOurWriter(benchmark::State& state, const Json::Value& tree) {
    const VQJson::WriterSettings settings = VQJson::WriterSettings::compact();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        VQJson::writeString(settings, tree, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The tree never changes, so the last size stands for every iteration: 3,000 bytes over 10,000
    // iterations count as 30,000,000, from which the library works out the throughput.
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

// payloadTree runs while the argument is evaluated, ahead of the timed loop, and the temporary
// tree lives until runOurWriter returns.
void BM_OurWriterStatistics(benchmark::State& state) { runOurWriter(state, payloadTree(statisticsRecord())); }
BENCHMARK(BM_OurWriterStatistics);

void BM_OurWriterEvent(benchmark::State& state) { runOurWriter(state, payloadTree(eventRecord())); }
BENCHMARK(BM_OurWriterEvent);

#ifdef VQ_HAVE_RAPIDJSON
// Walks the tree depth first and makes one writer call per value, recursing once per nesting
// level. It is the baseline for the writer-only figures and for
// BM_InterleavedStatisticsVsRapidJson.
template <typename Writer>
void writeWithRapidJson(Writer& writer, const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: writer.Null(); break;
        case Json::intValue: writer.Int64(value.asInt64()); break;
        // Unsigned values need their own case: asInt64 refuses one above 9223372036854775807.
        case Json::uintValue: writer.Uint64(value.asUInt64()); break;
        case Json::realValue: writer.Double(value.asDouble()); break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            // Hands out pointers into the tree, where asString would make a copy and charge it to
            // RapidJSON. The explicit length also keeps a text with an embedded zero byte whole.
            value.getString(&begin, &end);
            writer.String(begin, static_cast<rapidjson::SizeType>(end - begin));
            break;
        }
        case Json::booleanValue: writer.Bool(value.asBool()); break;
        case Json::arrayValue:
            writer.StartArray();
            for (const Json::Value& element : value) writeWithRapidJson(writer, element);
            writer.EndArray();
            break;
        case Json::objectValue:
            writer.StartObject();
            for (auto it = value.begin(); it != value.end(); ++it) {
                const char* end = nullptr;
                // As with the string values, the name is read in place and passed with its length,
                // so no key is copied.
                const char* name = it.memberName(&end);
                writer.Key(name, static_cast<rapidjson::SizeType>(end - name));
                writeWithRapidJson(writer, *it);
            }
            writer.EndObject();
            break;
    }
}

void runRapidJson(benchmark::State& state, const Json::Value& tree) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Buffer and writer are new in each iteration, matching the fresh string of runOurWriter,
        // so both sides pay for growing their output.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.SetMaxDecimalPlaces(kRapidJsonDecimals);
        writeWithRapidJson(writer, tree);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_RapidJsonWriterStatistics(benchmark::State& state) { runRapidJson(state, payloadTree(statisticsRecord())); }
BENCHMARK(BM_RapidJsonWriterStatistics);

void BM_RapidJsonWriterEvent(benchmark::State& state) { runRapidJson(state, payloadTree(eventRecord())); }
BENCHMARK(BM_RapidJsonWriterEvent);

// The whole call and RapidJSON's write of the same document, alternately in one loop and each
// timed on its own, so that the ratio holds even while a shared machine's speed drifts.
double g_interleavedOursNs = 0;
// Zero means the benchmark has not run, for instance because a filter left it out; main prints the
// interleaved line only when both values are above zero.
double g_interleavedRapidJsonNs = 0;

// One repetition of an alternated loop: the whole call on one record and a RapidJSON write of the
// same document (`writeBaseline` into the writer it is given), each timed on its own.
struct InterleavedRun {
    Percentiles ours;
    Percentiles plain;
    // Google Benchmark may enter a benchmark function several times with rising counts until one
    // fills the minimum time, so the runs handed to keepRepetition can differ in this number.
    benchmark::IterationCount iterations = 0;
};

// `writeBaseline` is called once per iteration with a fresh writer and must write one complete
// document. Both sides alternate within one loop, so a slow phase of the machine falls on both
// alike.
template <typename WriteBaseline>
InterleavedRun runInterleaved(benchmark::State& state, const MetricBundle& record, WriteBaseline writeBaseline) {
    std::vector<double> ours;
    std::vector<double> plain;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        {
            // The inner block destroys the string before the next clock reading, so releasing the
            // memory counts towards our side; the RapidJSON block below does the same with its
            // buffer.
            std::string out;
            JSONifyPWMetricsRecord::getJsonifiedString(record, out);
            benchmark::DoNotOptimize(out.data());
        }
        // One reading ends our interval and starts the other. With readings at 0, 9,000 and 12,000
        // ns, our call took 9,000 and the baseline 3,000.
        auto middle = std::chrono::steady_clock::now();
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.SetMaxDecimalPlaces(kRapidJsonDecimals);
            writeBaseline(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
        auto end = std::chrono::steady_clock::now();
        // Stored after the last clock reading, so a reallocation of the sample vectors falls into
        // neither interval.
        ours.push_back(std::chrono::duration<double, std::nano>(middle - begin).count());
        plain.push_back(std::chrono::duration<double, std::nano>(end - middle).count());
    }
    // Filled by position, so the order has to follow the fields of InterleavedRun; `ours` and
    // `plain` have the same type and would swap without a compile error.
    InterleavedRun run{percentiles(ours), percentiles(plain), state.iterations()};
    state.counters["ours_median_ns"] = run.ours.medianNs;
    state.counters["rapidjson_median_ns"] = run.plain.medianNs;
    return run;
}

void BM_InterleavedStatisticsVsRapidJson(benchmark::State& state) {
    const MetricBundle record = statisticsRecord();
    // The baseline writes this one tree throughout, while the timed call builds its payload anew
    // each time.
    const Json::Value tree = payloadTree(record);
    const InterleavedRun run = runInterleaved(
        state, record, [&tree](rapidjson::Writer<rapidjson::StringBuffer>& writer) { writeWithRapidJson(writer, tree); });
    // Each entry overwrites the figures of the one before, so main sees those of the last run.
    g_interleavedOursNs = run.ours.medianNs;
    g_interleavedRapidJsonNs = run.plain.medianNs;
}
// The explicit single repetition takes precedence over the default of five that main passes in.
BENCHMARK(BM_InterleavedStatisticsVsRapidJson)->MinTime(1.0)->Repetitions(1);

// The payload id the plain baseline writes: a writer baseline draws and digests nothing.
constexpr const char kPlainPayloadId[] = "0123456789abcdef0123456789abcdef";
constexpr int kInterleavedRepetitions = 10;
// 0 has to stay in the list, as printTagRuns subtracts its run from the others. The registration
// below picks the entries by index, so a further count needs a further Arg there.
const int kTagCounts[] = {0, 10, 100, 1000};

// Not timed: it supplies the byte counts that printTagRuns prints and the document that
// checkPlainBaseline compares.
std::string plainRapidJsonText(const MetricBundle& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.SetMaxDecimalPlaces(kRapidJsonDecimals);
    RapidJsonPlainPayload::write(writer, record, kPlainPayloadId);
    return buffer.GetString();
}

// Unlike the tree walk of writeWithRapidJson, this baseline reads the record's fields directly, so
// no jsoncpp traversal is included in its time.
InterleavedRun runInterleavedWithPlain(benchmark::State& state, const MetricBundle& record) {
    return runInterleaved(state, record, [&record](rapidjson::Writer<rapidjson::StringBuffer>& writer) {
        RapidJsonPlainPayload::write(writer, record, kPlainPayloadId);
    });
}

std::vector<InterleavedRun> g_realDataRuns;
// Keyed by tag count. An entry appears when its benchmark first runs, so a missing key tells
// printTagRuns that the count was not measured.
std::map<int, std::vector<InterleavedRun>> g_tagRuns;

void BM_InterleavedRealDataVsPlainRapidJson(benchmark::State& state) {
    const MetricBundle record = realDataStatisticsRecord();
    keepRepetition(g_realDataRuns, runInterleavedWithPlain(state, record));
}
// The library reports only aggregates here, so the ranges that main prints come from the runs kept
// in g_realDataRuns.
BENCHMARK(BM_InterleavedRealDataVsPlainRapidJson)
    ->MinTime(0.3)
    ->Repetitions(kInterleavedRepetitions)
    ->ReportAggregatesOnly(true);

void BM_InterleavedTagsVsPlainRapidJson(benchmark::State& state) {
    const int tags = static_cast<int>(state.range(0));
    const MetricBundle record = realDataEventRecord(tags);
    keepRepetition(g_tagRuns[tags], runInterleavedWithPlain(state, record));
}
BENCHMARK(BM_InterleavedTagsVsPlainRapidJson)
    ->ArgName("tags")
    ->Arg(kTagCounts[0])
    ->Arg(kTagCounts[1])
    ->Arg(kTagCounts[2])
    ->Arg(kTagCounts[3])
    ->MinTime(0.3)
    ->Repetitions(kInterleavedRepetitions)
    ->ReportAggregatesOnly(true);


double oursMedianUs(const InterleavedRun& run) { return run.ours.medianNs / 1000; }
double plainMedianUs(const InterleavedRun& run) { return run.plain.medianNs / 1000; }
// Both medians come from the same loop, so the machine's speed during that repetition largely
// cancels out.
double medianRatio(const InterleavedRun& run) { return run.ours.medianNs / run.plain.medianNs; }
double p99Ratio(const InterleavedRun& run) { return run.ours.p99Ns / run.plain.p99Ns; }

void printInterleavedRuns(const char* what, const std::vector<InterleavedRun>& runs, const char* goal) {
    if (runs.empty()) return;
    const Spread ours = spreadOf(runs, oursMedianUs);
    const Spread plain = spreadOf(runs, plainMedianUs);
    // The ratio is taken within each repetition first, so it need not equal the quotient of the
    // two printed medians. With ours at 10, 12, 20 and plain at 5, 4, 5, the ratios are 2, 3, 4
    // with median 3, while 12 / 5 is 2.4.
    const Spread ratio = spreadOf(runs, medianRatio);
    const Spread p99 = spreadOf(runs, p99Ratio);
    std::printf("%s: whole call %.1f us [%.1f, %.1f], plain RapidJSON %.1f us [%.1f, %.1f]; ratio median %.2fx "
                "[%.2f, %.2f], p99 %.2fx [%.2f, %.2f]%s\n",
                what, ours.median, ours.lowest, ours.highest, plain.median, plain.lowest, plain.highest, ratio.median,
                ratio.lowest, ratio.highest, p99.median, p99.lowest, p99.highest, goal);
}

void printTagRuns() {
    const auto zero = g_tagRuns.find(0);
    for (const int tags : kTagCounts) {
        const auto found = g_tagRuns.find(tags);
        if (found == g_tagRuns.end()) continue;
        // Held in a named string because the c_str() passed on below has to stay valid during the
        // call.
        const std::string what = "event record, real data, " + std::to_string(tags) + " tags (" +
                                 std::to_string(plainRapidJsonText(realDataEventRecord(tags)).size()) + " bytes)";
        printInterleavedRuns(what.c_str(), found->second, "");
        // The zero run has nothing to be compared with, and skipping it also avoids a division by
        // zero; without a zero run there is no base to subtract.
        if (tags == 0 || zero == g_tagRuns.end()) continue;
        // The rise over the zero-tag median, turned from microseconds into nanoseconds and shared
        // among the tags: 25 us at 100 tags against 10 us at none gives 15 * 1000 / 100 = 150 ns.
        const double oursPerTag =
            (spreadOf(found->second, oursMedianUs).median - spreadOf(zero->second, oursMedianUs).median) * 1000 / tags;
        const double plainPerTag =
            (spreadOf(found->second, plainMedianUs).median - spreadOf(zero->second, plainMedianUs).median) * 1000 / tags;
        std::printf("  per tag, 0 to %d tags: whole call %.0f ns, plain RapidJSON %.0f ns\n", tags, oursPerTag,
                    plainPerTag);
    }
}

// Whether two parsed documents hold the same values: the same members and elements, texts and
// booleans equal, numbers within the three-decimal rounding; the payload id is not compared.
bool sameValues(const Json::Value& a, const Json::Value& b, const std::string& path, std::string& where) {
    // Numbers are compared ahead of the type check, because one writer may put 130 where the other
    // puts 130.0, and these parse to different jsoncpp types.
    if (a.isNumeric() && b.isNumeric()) {
        // The allowance is 0.0005 up to a magnitude of 1 and grows in proportion above it: for
        // 130.25 it is 0.065125.
        if (std::fabs(a.asDouble() - b.asDouble()) <= 0.0005 * std::max(1.0, std::fabs(a.asDouble()))) return true;
        where = path;
        return false;
    }
    // Equal sizes let the object branch check only that a's names exist in b, with no second pass
    // the other way, and keep the array index within both.
    if (a.type() != b.type() || a.size() != b.size()) {
        where = path;
        return false;
    }
    if (a.isObject()) {
        for (const std::string& name : a.getMemberNames()) {
            // The path is part of the test, so a member of this name anywhere else is still
            // compared. If the payload's nesting changes, this path has to follow.
            if (name == "pi" && path == "/qd/0/sd") continue;
            if (!b.isMember(name) || !sameValues(a[name], b[name], path + "/" + name, where)) {
                // A nested mismatch has already recorded its own, deeper path; only a member
                // missing from `b` arrives here with `where` still empty.
                if (where.empty()) where = path + "/" + name;
                return false;
            }
        }
        return true;
    }
    if (a.isArray()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            if (!sameValues(a[i], b[i], path + "/" + std::to_string(i), where)) return false;
        }
        return true;
    }
    // What remains are strings, booleans and nulls, already known to be of the same type.
    if (a == b) return true;
    where = path;
    return false;
}

// Shows whether the plain baseline does the same work as ours, without which its ratio would mean
// little. It only prints the outcome; the exit status is unaffected.
void checkPlainBaseline(const char* what, const MetricBundle& record) {
    std::string ours;
    JSONifyPWMetricsRecord::getJsonifiedString(record, ours);
    const std::string plain = plainRapidJsonText(record);
    Json::CharReaderBuilder builder;
    Json::Value oursTree;
    Json::Value plainTree;
    std::string errors;
    std::istringstream oursIn(ours);
    std::istringstream plainIn(plain);
    // The second document is parsed only if the first one was. When either fails, the line below
    // reports a difference with an empty path.
    const bool parsed = Json::parseFromStream(builder, oursIn, &oursTree, &errors) &&
                        Json::parseFromStream(builder, plainIn, &plainTree, &errors);
    std::string where;
    const bool same = parsed && sameValues(oursTree, plainTree, "", where);
    std::printf("plain baseline, %s: %zu bytes (ours %zu), %s%s\n", what, plain.size(), ours.size(),
                same ? "same values as ours" : "DIFFERS from ours at ", same ? "" : where.c_str());
}
#endif

// Prints nothing unless both times are above zero, which also keeps the division defined. The
// names must match the registered benchmarks exactly.
void printRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* reference) {
    const double oursTime = reporter.timeOf(ours);
    const double referenceTime = reporter.timeOf(reference);
    if (oursTime > 0.0 && referenceTime > 0.0) {
        std::printf("%s: ours / RapidJSON = %.2f\n", what, oursTime / referenceTime);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The ratios compare separate benchmarks, and a shared machine's speed drifts from one to the
    // next: by default each runs five times, the repetitions of all of them shuffled together,
    // and the medians are compared. Arguments given override these.
    std::vector<char*> args = {argv[0]};
    // Writable arrays rather than literals, since Initialize takes char pointers; `args` only
    // points at them.
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregatesOnly});
    // The caller's arguments follow the defaults because the later of two equal flags wins.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    // Added after the count was taken, so it is not counted: with two caller arguments, count is 1
    // + 3 + 2 = 6 and the seventh entry is the null that ends an argument vector.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef VQ_HAVE_RAPIDJSON
    printRatio(reporter, "statistics payload, writer only", "BM_OurWriterStatistics",
               "BM_RapidJsonWriterStatistics");
    printRatio(reporter, "event payload, writer only", "BM_OurWriterEvent", "BM_RapidJsonWriterEvent");
    printRatio(reporter, "statistics payload, whole getJsonifiedString vs RapidJSON write (target <= 3)",
               "BM_GenericPayloadStatistics", "BM_RapidJsonWriterStatistics");
    printRatio(reporter, "event payload, whole getJsonifiedString vs RapidJSON write",
               "BM_GenericPayloadEvent", "BM_RapidJsonWriterEvent");
    if (g_interleavedOursNs > 0 && g_interleavedRapidJsonNs > 0) {
        std::printf("statistics payload, interleaved medians: whole %.1f us, RapidJSON %.1f us, ratio %.2f "
                    "(target <= 3)\n",
                    g_interleavedOursNs / 1000, g_interleavedRapidJsonNs / 1000,
                    g_interleavedOursNs / g_interleavedRapidJsonNs);
    }
    printInterleavedRuns("statistics record, real data", g_realDataRuns, " (goal <= 4x)");
    printTagRuns();
    // These checks build their own records and therefore run even when a filter skips every
    // benchmark.
    checkPlainBaseline("statistics record, real data", realDataStatisticsRecord());
    checkPlainBaseline("event record, real data, 10 tags", realDataEventRecord(10));
#else
    std::printf("RapidJSON not found at build time: no reference figures (scripts/bench installs it)\n");
#endif
    benchmark::Shutdown();
    return 0;
}
