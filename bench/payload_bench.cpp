// Cost of turning records into the generic payload, and of our JSON writer against RapidJSON's
// Writer on the same document.
//
//   BM_GenericPayloadStatistics / BM_GenericPayloadEvent: the whole getJsonifiedString call
//     (tree building, payload id with its random draw and MD5, compact write under jsonMutex).
//   BM_OurWriterStatistics / BM_RapidJsonWriterStatistics (and ...Event): writing only, from the
//     same jsoncpp tree, each into a fresh output buffer; RapidJSON keeps three decimals too.
//   BM_InterleavedStatisticsVsRapidJson: the whole statistics call and RapidJSON's write of the
//     same document alternately in one loop, medians of each (robust to a drifting machine).
// main prints ours/reference for the writers and for the whole call (target: the whole
// statistics getJsonifiedString within 3x RapidJSON's write of the same document), from the
// medians of five repetitions run in shuffled order.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "JSONifyPWMetricsRecord.h"
#include "VQJsonWriter.h"
#include "support/Percentiles.h"
#include "support/RatioReporter.h"

#ifdef VQ_HAVE_RAPIDJSON
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

constexpr int kSamplesPerStatisticsRecord = 6;
constexpr int kSegmentsPerStatisticsRecord = 4;
constexpr int kRapidJsonDecimals = 3;

MetricBundle statisticsRecord() {
    MetricBundle record;
    record.signature.interval = 30;
    record.signature.playDuration = 125;
    record.signature.pbTime = 130.25;
    record.signature.timestamp = 1700000000123;
    record.signature.version = "3.0.0";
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
    for (int i = 0; i < kSamplesPerStatisticsRecord; ++i) {
        PlaybackInfo sample;
        sample.timestamp = 1700000000123 + i;
        sample.latency = 850.0;
        sample.buffWait = 350.5;
        sample.buffWaitType = "CIRR";
        sample.frameLoss = 3;
        sample.bwInUse = 4000.125;
        sample.pbTime = 130.25 + i;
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

MetricBundle eventRecord() {
    MetricBundle record = statisticsRecord();
    record.metrics.segmentInfos.resize(1);
    record.metrics.playbackInfos.resize(1);
    record.metrics.pbEventInfo.event = "RENDITION_CHANGE";
    record.metrics.pbEventInfo.eventId = "RENDITION_CHANGE";
    record.metrics.pbEventInfo.desc = "{\"bitrate\":2500000,\"height\":720,\"width\":1280}";
    record.metrics.pbEventInfo.pbTime = 130.25;
    return record;
}

// The document the payload writer writes for a record, as a jsoncpp tree.
Json::Value payloadTree(const MetricBundle& record) {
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
    const MetricBundle record = statisticsRecord();
    for (auto _ : state) {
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

void runOurWriter(benchmark::State& state, const Json::Value& tree) {
    const VQJson::WriterSettings settings = VQJson::WriterSettings::compact();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        VQJson::writeString(settings, tree, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_OurWriterStatistics(benchmark::State& state) { runOurWriter(state, payloadTree(statisticsRecord())); }
BENCHMARK(BM_OurWriterStatistics);

void BM_OurWriterEvent(benchmark::State& state) { runOurWriter(state, payloadTree(eventRecord())); }
BENCHMARK(BM_OurWriterEvent);

#ifdef VQ_HAVE_RAPIDJSON
template <typename Writer>
void writeWithRapidJson(Writer& writer, const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: writer.Null(); break;
        case Json::intValue: writer.Int64(value.asInt64()); break;
        case Json::uintValue: writer.Uint64(value.asUInt64()); break;
        case Json::realValue: writer.Double(value.asDouble()); break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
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
double g_interleavedRapidJsonNs = 0;

void BM_InterleavedStatisticsVsRapidJson(benchmark::State& state) {
    const MetricBundle record = statisticsRecord();
    const Json::Value tree = payloadTree(record);
    std::vector<double> ours;
    std::vector<double> reference;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        {
            std::string out;
            JSONifyPWMetricsRecord::getJsonifiedString(record, out);
            benchmark::DoNotOptimize(out.data());
        }
        auto middle = std::chrono::steady_clock::now();
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.SetMaxDecimalPlaces(kRapidJsonDecimals);
            writeWithRapidJson(writer, tree);
            benchmark::DoNotOptimize(buffer.GetString());
        }
        auto end = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::nano>(middle - begin).count());
        reference.push_back(std::chrono::duration<double, std::nano>(end - middle).count());
    }
    g_interleavedOursNs = percentiles(ours).medianNs;
    g_interleavedRapidJsonNs = percentiles(reference).medianNs;
    state.counters["ours_median_ns"] = g_interleavedOursNs;
    state.counters["rapidjson_median_ns"] = g_interleavedRapidJsonNs;
}
BENCHMARK(BM_InterleavedStatisticsVsRapidJson)->MinTime(1.0)->Repetitions(1);
#endif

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
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregatesOnly});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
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
#else
    std::printf("RapidJSON not found at build time: no reference figures (scripts/bench installs it)\n");
#endif
    benchmark::Shutdown();
    return 0;
}
