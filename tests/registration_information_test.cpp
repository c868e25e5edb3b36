/*
 * Checks how the registration record merges optional arguments into the fields it already holds.
 * An absent argument leaves its field as it was, while a present one replaces it, even when it is
 * the empty text. The hash flag follows its own rule: the four-argument subscriber form sets it
 * even if all the texts are absent, and the three-argument form leaves it alone. Most tests make
 * several calls on one object, so later expectations depend on what earlier calls stored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "info/VQRegistrationInformation.h"

namespace {

using VQPathweaveFacade::VQRegistrationInformation;
using Text = std::optional<std::string>;

TEST(RegistrationInformation, ConstructorDefaults) {
  const VQRegistrationInformation info("cust-1", "ExoPlayer");
  EXPECT_EQ(info.customerID, "cust-1");
  EXPECT_EQ(info.playerName, "ExoPlayer");
  // The component starts absent, unlike the subscriber ID, which starts with the text "NA".
  EXPECT_EQ(info.component, std::nullopt);
  EXPECT_EQ(info.subscriberID, "NA");
  // Passes only for a stored false: an absent optional does not compare equal to false.
  EXPECT_EQ(info.hashSubscriberID, false);
  // Pointers to std::string bind only to plain strings, so these eight fields cannot be absent;
  // empty is their unset state.
  for (const std::string* text : {&info.domainName, &info.subscriberType, &info.subscriberTag,
                                  &info.playerBrand, &info.playerModel, &info.playerVersion,
                                  &info.basePlayerName, &info.basePlayerVersion}) {
    EXPECT_EQ(*text, "");
  }
  // Empty texts are kept as given: refusing them is the core's part.
  const VQRegistrationInformation empty("", "");
  EXPECT_EQ(empty.customerID, "");
  EXPECT_EQ(empty.playerName, "");
}

TEST(RegistrationInformation, FourArgumentSubscriberFormSetsTheFlagAndOnlyPresentTexts) {
  VQRegistrationInformation info("c", "p");
  // Only the type is given, so "NA" and the empty tag survive while the flag changes from false to
  // true.
  info.setSubscriberInformation(std::nullopt, std::string("premium"), std::nullopt, true);
  EXPECT_EQ(info.subscriberID, "NA");
  EXPECT_EQ(info.subscriberType, "premium");
  EXPECT_EQ(info.subscriberTag, "");
  EXPECT_EQ(info.hashSubscriberID, true);

  // The present empty text wipes "premium", which shows that empty and absent are handled
  // differently.
  info.setSubscriberInformation(std::string("sub-9"), std::string(""), std::string("tag"), false);
  EXPECT_EQ(info.subscriberID, "sub-9");
  EXPECT_EQ(info.subscriberType, "");
  EXPECT_EQ(info.subscriberTag, "tag");
  EXPECT_EQ(info.hashSubscriberID, false);

  // The flag is set even when the field was made absent.
  info.hashSubscriberID = std::nullopt;
  info.setSubscriberInformation(std::nullopt, std::nullopt, std::nullopt, true);
  EXPECT_EQ(info.hashSubscriberID, true);
  EXPECT_EQ(info.subscriberID, "sub-9");
}

TEST(RegistrationInformation, ThreeArgumentSubscriberFormNeverTouchesTheFlag) {
  // Covers all three states of the optional flag, including absent, which must not turn into
  // false.
  for (const std::optional<bool>& flag : {std::optional<bool>(true), std::optional<bool>(false),
                                          std::optional<bool>()}) {
    VQRegistrationInformation info("c", "p");
    info.hashSubscriberID = flag;
    info.setSubscriberInformation(std::string("sub-1"), std::string("basic"), std::string("t1"));
    EXPECT_EQ(info.hashSubscriberID, flag);
    EXPECT_EQ(info.subscriberID, "sub-1");
    EXPECT_EQ(info.subscriberType, "basic");
    EXPECT_EQ(info.subscriberTag, "t1");
    // With every argument absent, the call must change nothing.
    info.setSubscriberInformation(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(info.subscriberID, "sub-1");
    EXPECT_EQ(info.subscriberType, "basic");
    EXPECT_EQ(info.subscriberTag, "t1");
    // Mixes both cases: ID and tag are emptied, and the type is left out.
    info.setSubscriberInformation(std::string(""), std::nullopt, std::string(""));
    EXPECT_EQ(info.subscriberID, "");
    EXPECT_EQ(info.subscriberTag, "");
    EXPECT_EQ(info.hashSubscriberID, flag);
  }
}

TEST(RegistrationInformation, SubscriberIdMadeAbsentStaysAbsentUntilOneIsGiven) {
  VQRegistrationInformation info("c", "p");
  // Absence is a state the caller may choose; a setter call without an ID must not bring "NA"
  // back.
  info.subscriberID = std::nullopt;
  info.setSubscriberInformation(std::nullopt, std::string("t"), std::nullopt);
  EXPECT_EQ(info.subscriberID, std::nullopt);
  info.setSubscriberInformation(std::string("s"), std::nullopt, std::nullopt);
  EXPECT_EQ(info.subscriberID, "s");
}

// Three rounds on one object: fill all fields, pass only absent values, then pass empty texts to
// some. The second round proves something only because the first left non-empty values behind.
TEST(RegistrationInformation, OtherSettersReplaceWithPresentValuesAndIgnoreAbsentOnes) {
  VQRegistrationInformation info("c", "p");
  info.setDomain(std::string("example.com"));
  info.setComponentName(std::string("ios-app"));
  info.setPlayerInformation(std::string("Acme"), std::string("X1"), std::string("2.0"));
  info.setBasePlayerInformation(std::string("AVPlayer"), std::string("17"));
  EXPECT_EQ(info.domainName, "example.com");
  EXPECT_EQ(info.component, "ios-app");
  EXPECT_EQ(info.playerBrand, "Acme");
  EXPECT_EQ(info.playerModel, "X1");
  EXPECT_EQ(info.playerVersion, "2.0");
  EXPECT_EQ(info.basePlayerName, "AVPlayer");
  EXPECT_EQ(info.basePlayerVersion, "17");

  info.setDomain(std::nullopt);
  info.setComponentName(std::nullopt);
  info.setPlayerInformation(std::nullopt, std::nullopt, std::nullopt);
  info.setBasePlayerInformation(std::nullopt, std::nullopt);
  EXPECT_EQ(info.domainName, "example.com");
  EXPECT_EQ(info.component, "ios-app");
  EXPECT_EQ(info.playerBrand, "Acme");
  EXPECT_EQ(info.playerModel, "X1");
  EXPECT_EQ(info.playerVersion, "2.0");
  EXPECT_EQ(info.basePlayerName, "AVPlayer");
  EXPECT_EQ(info.basePlayerVersion, "17");

  // Each text of a grouped setter stands alone; the empty text replaces.
  info.setPlayerInformation(std::nullopt, std::string(""), std::nullopt);
  info.setBasePlayerInformation(std::string(""), std::nullopt);
  info.setDomain(std::string(""));
  info.setComponentName(std::string(""));
  EXPECT_EQ(info.playerBrand, "Acme");
  EXPECT_EQ(info.playerModel, "");
  EXPECT_EQ(info.playerVersion, "2.0");
  EXPECT_EQ(info.basePlayerName, "");
  EXPECT_EQ(info.basePlayerVersion, "17");
  EXPECT_EQ(info.domainName, "");
  EXPECT_EQ(info.component, "");
}

}  // namespace
