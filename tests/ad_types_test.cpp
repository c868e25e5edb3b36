/*
 * Pins the rules of the ad value types: which raw texts, numbers and JSON values turn into an enum
 * value, how the six sent flags of an ad behave, and what an ad entry keeps, replaces or shares
 * when it is built and copied. The tests build entries and beacons through KeltraneAdInternals,
 * which is also how they read the quartile marks, flags and beacon list. Flag sets are compared as
 * text through flagsOf. Each test makes its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneAdTrackerInfo.h"
#include "ads/KeltraneGenericAdProtocol.h"
#include "ads/KeltraneTrackingEvent.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIAdSate.h"
#include "ads/VQKeltraneSSAIDelegate.h"

using namespace VQPathweaveFacade;
using Type = KeltraneTrackingEventType;

namespace {

// The flags as one text, in declaration order, so a failure shows the whole set.
std::string flagsOf(const KeltraneAdTrackerInfo& info) {
  std::string flags;
  // The list fixes which position stands for which flag: impression, start, first quartile,
  // midpoint, third quartile, complete. With start and midpoint set the result is "010100". The
  // six loads are separate, so the text is no atomic snapshot while another thread writes.
  for (bool flag : {info.isAdImpressionSent.load(), info.isAdStartSent.load(),
                    info.isFirstQuartileSent.load(), info.isMidPointSent.load(),
                    info.isThirdQuartileSent.load(), info.isAdCompleteSent.load()}) {
    flags += flag ? '1' : '0';
  }
  return flags;
}

std::shared_ptr<KeltraneTrackingEvent> beacon(Type type, std::string url) {
  std::shared_ptr<KeltraneTrackingEvent> event = KeltraneAdInternals::makeTrackingEvent();
  event->eventType = type;
  event->urlArray = {std::move(url)};
  return event;
}

// An entry as the tracker builds one: an ad from 10 s to 40 s with its quartile marks.
std::shared_ptr<VQKeltraneSSAIAdInfo> midRollEntry() {
  // The numbers after the three texts are milliseconds: length, start, end, then the three marks.
  // The marks follow from the others: 10000 + 30000 / 4 = 17500, 10000 + 30000 / 2 = 25000 and
  // 10000 + 3 * 30000 / 4 = 32500. The last argument is the elapsed time.
  return KeltraneAdInternals::makeAdInfo(
      "ad-7", "Orvessa", "Keltrane", 30000, 10000, 40000, 17500, 25000, 32500,
      std::make_shared<KeltraneAdTrackerInfo>(), "MID",
      {beacon(Type::impression, "http://127.0.0.1/imp"), beacon(Type::start, "http://127.0.0.1/s")},
      0);
}

}  // namespace

// A near miss in case or spacing gives nullopt rather than Type::unknown, which comes from the
// text "unknown" alone.
TEST(AdTypes, TrackingEventTypeIsMadeOnlyFromItsSevenExactTexts) {
  const struct {
    const char* text;
    std::optional<Type> type;
  } cases[] = {
      {"impression", Type::impression},       {"start", Type::start},
      {"firstQuartile", Type::firstQuartile}, {"midpoint", Type::midpoint},
      {"thirdQuartile", Type::thirdQuartile}, {"complete", Type::complete},
      {"unknown", Type::unknown},             {"firstquartile", std::nullopt},
      {"FIRSTQUARTILE", std::nullopt},        {"Start", std::nullopt},
      {"midPoint", std::nullopt},             {"", std::nullopt},
      {" start", std::nullopt},               {"start ", std::nullopt},
  };
  // A const char* ends at its first NUL when it becomes a string, so the NUL case cannot be a
  // table row. It follows the loop with an explicit length: five letters, the NUL and the x make
  // 7.
  for (const auto& c : cases) {
    EXPECT_EQ(keltraneTrackingEventTypeFromRawValue(c.text), c.type) << '"' << c.text << '"';
  }
  // A text with an embedded NUL is not its prefix.
  EXPECT_EQ(keltraneTrackingEventTypeFromRawValue(std::string_view("start\0x", 7)), std::nullopt);
}

// Reordering the enumerators or respelling a text breaks a row of this table. The hash must equal
// that of the text seen as a string_view, so a hash over the enum's number would fail here.
TEST(AdTypes, TrackingEventTypeYieldsItsTextAndValueAndHashesByText) {
  const struct {
    Type type;
    int value;
    const char* text;
  } cases[] = {{Type::impression, 0, "impression"},       {Type::start, 1, "start"},
               {Type::firstQuartile, 2, "firstQuartile"}, {Type::midpoint, 3, "midpoint"},
               {Type::thirdQuartile, 4, "thirdQuartile"}, {Type::complete, 5, "complete"},
               {Type::unknown, 6, "unknown"}};
  std::unordered_set<Type> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.type), c.value);
    EXPECT_EQ(rawValue(c.type), c.text);
    EXPECT_EQ(keltraneTrackingEventTypeFromRawValue(rawValue(c.type)), c.type);
    EXPECT_EQ(std::hash<Type>{}(c.type), std::hash<std::string_view>{}(c.text)) << c.text;
    EXPECT_TRUE(seen.insert(c.type).second) << c.text;
  }
  // Midpoint went in during the loop, so the value made again from its text must hash and compare
  // equal to the stored one and be turned away.
  EXPECT_FALSE(seen.insert(*keltraneTrackingEventTypeFromRawValue("midpoint")).second);
}

TEST(AdTypes, TrackingEventTypeTravelsInJsonAsItsText) {
  const Json::Value written = toJson(Type::thirdQuartile);
  // asString also converts numbers and booleans, so the type has to be checked apart from the
  // text.
  ASSERT_TRUE(written.isString());
  EXPECT_EQ(written.asString(), "thirdQuartile");
  EXPECT_EQ(keltraneTrackingEventTypeFromJson(written), Type::thirdQuartile);
  EXPECT_EQ(keltraneTrackingEventTypeFromJson(Json::Value("complete")), Type::complete);
  // The number 5 is the value of Type::complete, yet it is refused like the other values that are
  // no text. A wrong JSON type gives nullopt, not an exception.
  for (const Json::Value& other :
       {Json::Value("Complete"), Json::Value(5), Json::Value(Json::nullValue),
        Json::Value(true), Json::Value(Json::arrayValue), Json::Value(Json::objectValue)}) {
    EXPECT_EQ(keltraneTrackingEventTypeFromJson(other), std::nullopt) << other.toStyledString();
  }
}

TEST(AdTypes, AdSateIsMadeOnlyFromZeroToSeven) {
  const struct {
    // 64 bits wide, so that rows can lie outside the range of an int. The conversion has to judge
    // the whole value before it narrows it.
    int64_t value;
    std::optional<VQKeltraneSSAIAdSate> state;
  } cases[] = {
      {0, VQKeltraneSSAIAdSate::request},         {1, VQKeltraneSSAIAdSate::adImpression},
      {2, VQKeltraneSSAIAdSate::adStarted},       {3, VQKeltraneSSAIAdSate::adFirstQuartile},
      {4, VQKeltraneSSAIAdSate::adMidpoint},      {5, VQKeltraneSSAIAdSate::adThirdQuartile},
      {6, VQKeltraneSSAIAdSate::adCompleted},     {7, VQKeltraneSSAIAdSate::adPlaying},
      {8, std::nullopt},                          {-1, std::nullopt},
      {std::numeric_limits<int64_t>::min(), std::nullopt},
      {std::numeric_limits<int64_t>::max(), std::nullopt},
      {int64_t{1} << 32, std::nullopt},  // would be 0 if cut to 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vqKeltraneSSAIAdSateFromRawValue(c.value), c.state) << c.value;
    if (c.state) {
      EXPECT_EQ(rawValue(*c.state), c.value);
    }
  }
}

// Tracked means that at least one of the five flags from impression to third quartile is set. The
// complete flag does not count, so a finished ad reads as untracked.
TEST(AdTypes, TrackerInfoCountsOnlyTheFiveProgressFlagsAsTracked) {
  KeltraneAdTrackerInfo fresh;
  EXPECT_EQ(flagsOf(fresh), "000000");
  EXPECT_FALSE(fresh.isAdTracked());

  std::atomic<bool> KeltraneAdTrackerInfo::*const progress[] = {
      &KeltraneAdTrackerInfo::isAdImpressionSent, &KeltraneAdTrackerInfo::isAdStartSent,
      &KeltraneAdTrackerInfo::isFirstQuartileSent, &KeltraneAdTrackerInfo::isMidPointSent,
      &KeltraneAdTrackerInfo::isThirdQuartileSent};
  // One flag is set on a new object per round, so a flag that isAdTracked overlooked could not
  // hide behind another.
  for (std::atomic<bool> KeltraneAdTrackerInfo::*flag : progress) {
    KeltraneAdTrackerInfo info;
    info.*flag = true;
    EXPECT_TRUE(info.isAdTracked()) << flagsOf(info);
  }
  KeltraneAdTrackerInfo completeOnly;
  completeOnly.isAdCompleteSent = true;
  EXPECT_FALSE(completeOnly.isAdTracked());
}

TEST(AdTypes, SetAdCompleteClosesEnteredAndNewFlagSetsAlike) {
  KeltraneAdTrackerInfo entered;
  // The chain works because assigning to an atomic returns the plain bool, which the next
  // assignment to the left then stores.
  entered.isAdImpressionSent = entered.isAdStartSent = entered.isFirstQuartileSent = true;
  entered.isMidPointSent = entered.isThirdQuartileSent = true;
  // Closing clears the five progress flags as well as setting the last one: "111110" becomes
  // "000001".
  entered.setAdComplete();
  EXPECT_EQ(flagsOf(entered), "000001");
  EXPECT_FALSE(entered.isAdTracked());

  KeltraneAdTrackerInfo neverEntered;
  neverEntered.setAdComplete();
  EXPECT_EQ(flagsOf(neverEntered), "000001");

  // std::atomic has no copy constructor, so this line relies on the class supplying its own
  // copying. The copy starts as "000001", and closing it a second time changes nothing.
  KeltraneAdTrackerInfo closedAgain = entered;
  closedAgain.setAdComplete();
  EXPECT_EQ(flagsOf(closedAgain), "000001");

  entered.resetToDefault();
  EXPECT_EQ(flagsOf(entered), "000000");
}

TEST(AdTypes, TrackingEventStartsUnknownAndEmpty) {
  const std::shared_ptr<KeltraneTrackingEvent> event = KeltraneAdInternals::makeTrackingEvent();
  // unknown has the value 6, so the default must be set explicitly: a zeroed enum would read as
  // impression.
  EXPECT_EQ(event->eventType, Type::unknown);
  EXPECT_TRUE(event->urlArray.empty());
}

TEST(AdTypes, AdInfoGettersReturnTheFieldsGivenInOrder) {
  // The numbers 1 to 7 all differ, so two swapped arguments show up in a getter.
  const std::shared_ptr<VQKeltraneSSAIAdInfo> entry = KeltraneAdInternals::makeAdInfo(
      "id-1", "server", "client", 1, 2, 3, 4, 5, 6, nullptr, "PRE", {}, 7);
  EXPECT_EQ(entry->getAdId(), "id-1");
  EXPECT_EQ(entry->getAdServer(), "server");
  EXPECT_EQ(entry->getAdClient(), "client");
  EXPECT_EQ(entry->getAdDuration(), 1);
  EXPECT_EQ(entry->getAdStartTime(), 2);
  EXPECT_EQ(entry->getAdEndTime(), 3);
  EXPECT_EQ(KeltraneAdInternals::firstQuartile(*entry), 4);
  EXPECT_EQ(KeltraneAdInternals::midPoint(*entry), 5);
  EXPECT_EQ(KeltraneAdInternals::thirdQuartile(*entry), 6);
  EXPECT_EQ(entry->getAdPosition(), "PRE");
  EXPECT_EQ(entry->getAdCurrentPlybackTime(), 7);
}

TEST(AdTypes, AdInfoNeverHoldsANullFlagObjectOrBeacon) {
  // A null flag object is replaced by a fresh one and null beacons are left out, so the three
  // beacons given here shrink to one.
  const std::shared_ptr<VQKeltraneSSAIAdInfo> entry = KeltraneAdInternals::makeAdInfo(
      "NA", "Orvessa", "Keltrane", -1, -1, -1, -1, -1, -1, nullptr, "MID",
      {nullptr, beacon(Type::complete, "http://127.0.0.1/c"), nullptr}, 0);
  const std::shared_ptr<KeltraneAdTrackerInfo>& flags = KeltraneAdInternals::adTrackerInfo(*entry);
  // Fatal, because the next line dereferences the pointer. The size check further down guards
  // events[0] in the same way.
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flagsOf(*flags), "000000");
  const KeltraneTrackingEventList& events = KeltraneAdInternals::adTrackingEvents(*entry);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->eventType, Type::complete);
}

// Plain fields are copied by value and stand still afterwards, while the flags sit behind a shared
// pointer. The holder of a copy therefore sees progress made later without asking for a new copy.
TEST(AdTypes, ApplicationCopySharesFlagsAndBeaconsButKeepsItsElapsedTime) {
  const std::shared_ptr<VQKeltraneSSAIAdInfo> entry = midRollEntry();
  KeltraneAdInternals::setAdCurrentPlaybackTime(*entry, 1500);
  const std::shared_ptr<VQKeltraneSSAIAdInfo> copy = KeltraneAdInternals::copyAdInfo(*entry);
  ASSERT_NE(copy, entry);

  EXPECT_EQ(copy->getAdId(), "ad-7");
  EXPECT_EQ(copy->getAdServer(), "Orvessa");
  EXPECT_EQ(copy->getAdClient(), "Keltrane");
  EXPECT_EQ(copy->getAdDuration(), 30000);
  EXPECT_EQ(copy->getAdStartTime(), 10000);
  EXPECT_EQ(copy->getAdEndTime(), 40000);
  EXPECT_EQ(KeltraneAdInternals::firstQuartile(*copy), 17500);
  EXPECT_EQ(KeltraneAdInternals::midPoint(*copy), 25000);
  EXPECT_EQ(KeltraneAdInternals::thirdQuartile(*copy), 32500);
  EXPECT_EQ(copy->getAdPosition(), "MID");
  EXPECT_EQ(copy->getAdCurrentPlybackTime(), 1500);

  EXPECT_EQ(KeltraneAdInternals::adTrackerInfo(*copy), KeltraneAdInternals::adTrackerInfo(*entry));
  EXPECT_EQ(KeltraneAdInternals::adTrackingEvents(*copy),
            KeltraneAdInternals::adTrackingEvents(*entry));

  // The tracker goes on ticking the entry after the copy was handed out.
  KeltraneAdInternals::adTrackerInfo(*entry)->isAdImpressionSent = true;
  // Impression is position one and midpoint position four, hence "100100" when read through the
  // copy. The copy's elapsed time stays at the 1500 it had when it was made, while the entry moves
  // on to 16000.
  KeltraneAdInternals::adTrackerInfo(*entry)->isMidPointSent = true;
  KeltraneAdInternals::setAdCurrentPlaybackTime(*entry, 16000);
  EXPECT_EQ(flagsOf(*KeltraneAdInternals::adTrackerInfo(*copy)), "100100");
  EXPECT_EQ(copy->getAdCurrentPlybackTime(), 1500);
  EXPECT_EQ(entry->getAdCurrentPlybackTime(), 16000);

  // setAdComplete changes the shared object in place rather than replacing it, which is why the
  // copy sees the ad closed too.
  KeltraneAdInternals::adTrackerInfo(*entry)->setAdComplete();
  EXPECT_EQ(flagsOf(*KeltraneAdInternals::adTrackerInfo(*copy)), "000001");
  EXPECT_FALSE(KeltraneAdInternals::adTrackerInfo(*copy)->isAdTracked());
}
