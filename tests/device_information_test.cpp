/*
 * Checks the lookup from hardware identifiers to marketing names, and the device information
 * object whose getters read facts from an installed provider. The fixture installs a fake
 * provider; a test sets facts on it, builds an information object, reads the getters and in
 * several cases counts how often the provider was asked. Behind the object tests stands one rule:
 * a field takes its value at its first read or write, later changes in the provider do not reach
 * it, and a setter still replaces it. So facts have to be set before the read that should see
 * them, and a loop over facts needs a new object per step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "FakeDeviceFacts.h"
#include "info/DeviceMarketingNames.h"
#include "info/VQDeviceInformation.h"

namespace {

using VQPathweaveFacade::deviceIdentifierRows;
using VQPathweaveFacade::marketingNameForDeviceIdentifier;
using VQPathweaveFacade::VQDeviceInformation;
using vqtest::FakeDeviceFacts;
using Fact = vqtest::FakeDeviceFacts::Fact;

// Spelled out here although the library has a constant for it, so these tests depend on the
// literal name: if the object looked up another variable, the model would come back as "unknown".
constexpr char kModelVariable[] = "SIMULATOR_MODEL_IDENTIFIER";

// ---- marketing names ----

struct NameCase {
  const char* identifier;
  const char* name;
};
// googletest finds this through the argument's namespace, so it has to stay beside NameCase. A
// failing case then shows its identifier instead of raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.identifier << '"'; }

// An exact row wins over the family prefix: "iPad13,18" gives "ipad 10", while "iPad13,20" has no
// row and falls back to "iPad". The mixed "iPad" and "ipad" spellings are compared exactly. The
// two spaces in "unknown  iPhone10,3" are the separator and the identifier's own leading space.
const NameCase kNameCases[] = {
    // Rows of the table, first and last of their families among them.
    {"iPhone1,1", "iPhone"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone12,8", "iPhone SE 2"},
    {"iPhone18,4", "iPhone Air"},
    {"iPad1,1", "iPad"},
    {"iPad2,4", "ipad 2"},
    {"iPad13,18", "ipad 10"},
    {"iPad15,8", "ipad (A16)"},
    {"iPad16,2", "ipad Mini (A17 Pro)"},
    {"iPad8,10", "ipad Pro 11-inch 2"},
    {"iPad17,4", "ipad Pro 13-inch (M5)"},
    {"iPod1,1", "iPod Touch"},
    {"iPod9,1", "iPod Touch 7"},
    // Not in the table: the family prefix, tested iPhone, iPad, iPod, case-sensitively.
    {"iPhone99,1", "iPhone"},
    {"iPhone", "iPhone"},
    {"iPadX", "iPad"},
    {"iPad13,20", "iPad"},
    {"iPod", "iPod"},
    {"iPod8,1", "iPod"},
    // Nothing matches: "unknown " and the identifier as it stands.
    {"iphone10,3", "unknown iphone10,3"},
    {"IPAD1,1", "unknown IPAD1,1"},
    {"ipod9,1", "unknown ipod9,1"},
    {"x86_64", "unknown x86_64"},
    {"arm64", "unknown arm64"},
    {" iPhone10,3", "unknown  iPhone10,3"},
    {"iPhon", "unknown iPhon"},
    {"", "unknown "},
};

class MarketingName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MarketingName, OfIdentifier) {
  EXPECT_EQ(marketingNameForDeviceIdentifier(GetParam().identifier), GetParam().name);
}

// Cases are named by position, the first being DeviceInformation/MarketingName.OfIdentifier/0, so
// a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(DeviceInformation, MarketingName, ::testing::ValuesIn(kNameCases));

TEST(MarketingTable, HoldsEachIdentifierOnceUnderItsOwnName) {
  const auto& rows = deviceIdentifierRows();
  std::set<std::string> identifiers;
  std::set<std::string> names;
  std::map<std::string, int> perFamily;
  for (const auto& row : rows) {
    // insert reports false in second when the identifier is already in the set, which is how a
    // duplicate row shows up.
    EXPECT_TRUE(identifiers.insert(row.identifier).second) << "twice: " << row.identifier;
    names.insert(row.marketingName);
    for (const char* family : {"iPhone", "iPad", "iPod"}) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (std::string(row.identifier).rfind(family, 0) == 0) ++perFamily[family];
    }
    // A row's identifier finds its own row, not a prefix or another row.
    EXPECT_EQ(marketingNameForDeviceIdentifier(row.identifier), row.marketingName) << row.identifier;
  }
  // Adding or removing a row means updating these counts. The families add up to the table, 64 +
  // 101 + 7 = 172, so no row lies outside them. There are fewer names than rows because
  // identifiers share names, as iPhone10,3 and iPhone10,6 share "iPhone X"; that 101 names equal
  // 101 iPads is a coincidence.
  EXPECT_EQ(rows.size(), 172u);
  EXPECT_EQ(names.size(), 101u);
  EXPECT_EQ(perFamily["iPhone"], 64);
  EXPECT_EQ(perFamily["iPad"], 101);
  EXPECT_EQ(perFamily["iPod"], 7);
}

// ---- the information object ----

class DeviceInformation : public ::testing::Test {
 protected:
  DeviceInformation() : facts_(std::make_shared<FakeDeviceFacts>()), scope_(facts_) {}

  // Declared before scope_ because members are initialised in declaration order; swapped, scope_
  // would be handed a pointer that is not yet constructed.
  std::shared_ptr<FakeDeviceFacts> facts_;
  vqtest::ScopedDeviceFacts scope_;
};

// No brand or OS name is set on the fake here, so "Apple" and "iOS" are the object's own
// fallbacks.
TEST_F(DeviceInformation, FirstReadsGiveTheConstantsAndTheProvidersFacts) {
  facts_->setSystemVersion("17.4.1");
  facts_->setMainScreenBounds(393.0, 852.0);
  facts_->setUserInterfaceIdiom(VQPathweaveFacade::UserInterfaceIdiom::kPhone);
  VQDeviceInformation info;
  EXPECT_EQ(info.brandName(), "Apple");
  EXPECT_EQ(info.osName(), "iOS");
  EXPECT_EQ(info.osVersion(), "17.4.1");
  EXPECT_EQ(info.telecomOperator(), "");
  EXPECT_EQ(info.screenWidth(), 393);
  EXPECT_EQ(info.screenHeight(), 852);
  EXPECT_EQ(info.devicetype(), "phone");
}

TEST_F(DeviceInformation, OtherHardwareGivesItsBrandOsNameAndModel) {
  facts_->setBrandName("ExampleBrand");
  facts_->setOsName("Linux");
  facts_->setDeviceModel("ExampleBox2");
  facts_->setEnvironmentValue(VQPathweaveFacade::kSimulatorModelIdentifierVariable, "iPhone15,2");
  VQDeviceInformation info;
  EXPECT_EQ(info.brandName(), "ExampleBrand");
  EXPECT_EQ(info.osName(), "Linux");
  EXPECT_EQ(info.deviceModel(), "ExampleBox2") << "the provider's model before the variable";
  // "ExampleBox2" matches no row and no family prefix, so the lookup gives "unknown ExampleBox2"
  // and the device name puts "Simulator " in front.
  EXPECT_EQ(info.deviceName(), "Simulator unknown ExampleBox2");
  // A setter still wins over the provider.
  info.setBrandName("Written");
  EXPECT_EQ(info.brandName(), "Written");
}

// A provider that gives nothing of its own: every fact is its operation's "unknown" value.
struct BareDeviceFacts : VQPathweaveFacade::DeviceFacts {};

// Asks the bare provider directly first, then through an information object. An absent brand, OS
// name or model is replaced by a fallback, but the empty system version is passed on as it is.
TEST(DeviceFactsDefaults, AProviderOverridingNothingGivesTheUnknownValues) {
  const auto bare = std::make_shared<BareDeviceFacts>();
  EXPECT_EQ(bare->systemVersion(), "");
  EXPECT_EQ(bare->userInterfaceIdiom(), VQPathweaveFacade::UserInterfaceIdiom::kUnspecified);
  EXPECT_EQ(bare->mainScreenBounds().width, -1.0);
  EXPECT_EQ(bare->mainScreenBounds().height, -1.0);
  EXPECT_EQ(bare->environmentValue("HOME"), std::nullopt);
  EXPECT_EQ(bare->identifierForVendor(), std::nullopt);
  EXPECT_EQ(bare->availableHDRModes(), 0);
  EXPECT_TRUE(bare->serviceCurrentRadioAccessTechnology().empty());
  EXPECT_FALSE(bare->runsInSimulator());
  EXPECT_EQ(bare->brandName(), std::nullopt);
  EXPECT_EQ(bare->osName(), std::nullopt);
  EXPECT_EQ(bare->deviceModel(), std::nullopt);

  vqtest::ScopedDeviceFacts scope(bare);
  VQDeviceInformation info;
  EXPECT_EQ(info.brandName(), "Apple");
  EXPECT_EQ(info.osName(), "iOS");
  EXPECT_EQ(info.deviceModel(), "unknown");
  EXPECT_EQ(info.osVersion(), "");
  EXPECT_EQ(info.screenWidth(), -1);
  EXPECT_EQ(info.screenHeight(), -1);
  EXPECT_EQ(info.devicetype(), "unknown");
}

TEST_F(DeviceInformation, NothingIsAskedBeforeTheFirstRead) {
  VQDeviceInformation info;
  // Count closes the enumeration, so a fact added before it is covered without touching this loop.
  for (int fact = 0; fact < static_cast<int>(Fact::Count); ++fact) {
    if (static_cast<Fact>(fact) == Fact::Brand) continue;
    EXPECT_EQ(facts_->reads(static_cast<Fact>(fact)), 0) << "fact " << fact;
  }
  EXPECT_EQ(facts_->reads(Fact::Brand), 1) << "the constructor sets the brand";
}

TEST_F(DeviceInformation, DeviceTypeFollowsTheIdiom) {
  // The idiom is set as a raw integer, so values outside the enumeration can be tried too. Just 0,
  // 1, 2 and 6 have a type of their own; the rest, down to the smallest int64_t, must give
  // "unknown".
  const std::map<int64_t, std::string> expected = {
      {0, "phone"},   {1, "tablet"},  {2, "tv"},      {6, "vision"},
      {5, "unknown"}, {-1, "unknown"}, {3, "unknown"}, {4, "unknown"},
      {7, "unknown"}, {std::numeric_limits<int64_t>::min(), "unknown"}};
  for (const auto& [idiom, type] : expected) {
    facts_->setUserInterfaceIdiom(idiom);
    // A temporary object per step, since one object would keep the type from its first read.
    EXPECT_EQ(VQDeviceInformation().devicetype(), type) << "idiom " << idiom;
  }
}

TEST_F(DeviceInformation, ScreenSidesAreTruncatedTowardZeroAndUnknownWhenNotFinite) {
  const double kHuge = 1e300;
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // Truncation takes -2.7 to -2 and -0.5 to 0. 9223372036854775808.0 is 2^63, one more than
  // int64_t can hold, so it counts as unknown like the infinities; 2^53 fits and comes through
  // exactly.
  const struct {
    double points;
    int64_t side;
  } cases[] = {{390.9, 390}, {0.99, 0},  {-0.5, 0},   {-1.0, -1}, {-2.7, -2},
               {kNaN, -1},   {kInf, -1}, {-kInf, -1}, {kHuge, -1}, {-kHuge, -1},
               {9223372036854775808.0, -1}, {9007199254740992.0, 9007199254740992}};
  for (const auto& c : cases) {
    facts_->setMainScreenBounds(c.points, c.points);
    VQDeviceInformation info;
    EXPECT_EQ(info.screenWidth(), c.side) << c.points;
    EXPECT_EQ(info.screenHeight(), c.side) << c.points;
  }
}

TEST_F(DeviceInformation, ModelAndNameComeFromTheSimulatorVariable) {
  facts_->setEnvironmentValue(kModelVariable, "iPhone15,2");
  VQDeviceInformation info;
  EXPECT_EQ(info.deviceModel(), "iPhone15,2");
  EXPECT_EQ(info.deviceName(), "Simulator iPhone 14 Pro");
}

// The two "unknown" words have different sources: the first is the lookup finding no match, the
// second is the model's own fallback value.
TEST_F(DeviceInformation, WithoutTheVariableModelAndNameAreUnknown) {
  VQDeviceInformation info;
  EXPECT_EQ(info.deviceModel(), "unknown");
  EXPECT_EQ(info.deviceName(), "Simulator unknown unknown");
}

// An empty value differs from an unset one: the model stays empty, and the name ends in the space
// that "unknown " leaves before an empty identifier.
TEST_F(DeviceInformation, VariableSetButEmptyIsAnEmptyModel) {
  facts_->setEnvironmentValue(kModelVariable, "");
  VQDeviceInformation info;
  EXPECT_EQ(info.deviceModel(), "");
  EXPECT_EQ(info.deviceName(), "Simulator unknown ");
}

TEST_F(DeviceInformation, FirstReadIsKeptWhateverTheMachineSaysLater) {
  facts_->setEnvironmentValue(kModelVariable, "iPad13,18");
  facts_->setSystemVersion("17.0");
  facts_->setMainScreenBounds(820.0, 1180.0);
  facts_->setUserInterfaceIdiom(1);
  VQDeviceInformation info;
  // deviceName first: it works out deviceModel as read at that moment, and keeps both.
  EXPECT_EQ(info.deviceName(), "Simulator ipad 10");
  EXPECT_EQ(info.osVersion(), "17.0");
  EXPECT_EQ(info.screenWidth(), 820);
  EXPECT_EQ(info.screenHeight(), 1180);
  EXPECT_EQ(info.devicetype(), "tablet");

  facts_->setEnvironmentValue(kModelVariable, "iPhone1,1");
  facts_->setSystemVersion("18.0");
  facts_->setMainScreenBounds(1.0, 2.0);
  facts_->setUserInterfaceIdiom(0);
  EXPECT_EQ(info.deviceModel(), "iPad13,18");
  EXPECT_EQ(info.deviceName(), "Simulator ipad 10");
  EXPECT_EQ(info.osVersion(), "17.0");
  EXPECT_EQ(info.screenWidth(), 820);
  EXPECT_EQ(info.screenHeight(), 1180);
  EXPECT_EQ(info.devicetype(), "tablet");
  // One read serves both getters, because working out the name also stored the model.
  EXPECT_EQ(facts_->reads(Fact::Environment), 1);
  EXPECT_EQ(facts_->reads(Fact::SystemVersion), 1);
  EXPECT_EQ(facts_->reads(Fact::Idiom), 1);

  // A new object works everything out afresh.
  EXPECT_EQ(VQDeviceInformation().deviceName(), "Simulator iPhone");
}

// The name is worked out from whatever model the object holds at that moment. A written model
// therefore spares the environment lookup, and writing another one later leaves the finished name
// alone.
TEST_F(DeviceInformation, ModelWrittenBeforeTheNameIsReadNamesTheDevice) {
  facts_->setEnvironmentValue(kModelVariable, "iPhone15,2");
  VQDeviceInformation info;
  info.setDeviceModel("iPod9,1");
  EXPECT_EQ(info.deviceName(), "Simulator iPod Touch 7");
  EXPECT_EQ(facts_->reads(Fact::Environment), 0);

  info.setDeviceModel("iPhone18,4");  // after the read: the name stays
  EXPECT_EQ(info.deviceModel(), "iPhone18,4");
  EXPECT_EQ(info.deviceName(), "Simulator iPod Touch 7");
}

TEST_F(DeviceInformation, ModelWrittenAfterItWasReadStillReplacesIt) {
  facts_->setEnvironmentValue(kModelVariable, "iPhone15,2");
  VQDeviceInformation info;
  EXPECT_EQ(info.deviceModel(), "iPhone15,2");
  info.setDeviceModel("x86_64");
  EXPECT_EQ(info.deviceModel(), "x86_64");
  EXPECT_EQ(info.deviceName(), "Simulator unknown x86_64");
}

TEST_F(DeviceInformation, ScreenWrittenBeforeTheFirstReadIsNeverAsked) {
  facts_->setMainScreenBounds(390.0, 844.0);
  VQDeviceInformation info;
  // Zero counts as a written value, not as a sign that the side is still to be read.
  info.setScreenResolution(0, 0);
  EXPECT_EQ(info.screenWidth(), 0);
  EXPECT_EQ(info.screenHeight(), 0);
  EXPECT_EQ(facts_->reads(Fact::Screen), 0);

  // One side written: only the other is asked.
  VQDeviceInformation half;
  // -1 is also what an unknown side reads as, yet the provider is not asked, so a written side
  // cannot be recognised by its value.
  half.setScreenHeight(-1);
  EXPECT_EQ(half.screenHeight(), -1);
  EXPECT_EQ(facts_->reads(Fact::Screen), 0);
  EXPECT_EQ(half.screenWidth(), 390);
  EXPECT_EQ(facts_->reads(Fact::Screen), 1);
}

TEST_F(DeviceInformation, EveryWriteReplacesTheFieldForGood) {
  facts_->setSystemVersion("17.4");
  facts_->setUserInterfaceIdiom(0);
  facts_->setEnvironmentValue(kModelVariable, "iPhone15,2");
  // The first pass writes into an untouched object, the second into one whose fields have all been
  // read. Just the second may ask the provider, which is why the counts after the loop are 1 and
  // not 2.
  for (bool readFirst : {false, true}) {
    VQDeviceInformation info;
    if (readFirst) {
      info.brandName();
      info.deviceModel();
      info.osName();
      info.osVersion();
      info.telecomOperator();
      info.screenWidth();
      info.screenHeight();
      info.devicetype();
      info.deviceName();
    }
    info.setBrandName("Acme");
    info.setDeviceModel("m1");
    info.setOSName("Linux");
    // An empty string is a value like any other and must not bring back the provider's "17.4".
    info.setOSVersion("");
    info.setTelecomOperator("Carrier");
    info.setScreenResolution(1920, -7);
    // This setter and setDevicetype below write the same field, so the later call wins.
    info.setDeviceTpe("set-top box");
    info.setDeviceName("Living room");
    EXPECT_EQ(info.brandName(), "Acme");
    EXPECT_EQ(info.deviceModel(), "m1");
    EXPECT_EQ(info.osName(), "Linux");
    EXPECT_EQ(info.osVersion(), "");
    EXPECT_EQ(info.telecomOperator(), "Carrier");
    EXPECT_EQ(info.screenWidth(), 1920);
    EXPECT_EQ(info.screenHeight(), -7);
    EXPECT_EQ(info.devicetype(), "set-top box");
    EXPECT_EQ(info.deviceName(), "Living room");
    info.setDevicetype("tv");
    EXPECT_EQ(info.devicetype(), "tv");
  }
  // Written before any read, nothing of the machine was asked.
  EXPECT_EQ(facts_->reads(Fact::SystemVersion), 1);
  EXPECT_EQ(facts_->reads(Fact::Idiom), 1);
  EXPECT_EQ(facts_->reads(Fact::Environment), 1);
}

TEST_F(DeviceInformation, EachObjectAsksTheProviderInstalledAtItsFirstRead) {
  // Built while the fixture's provider is installed but first read under another one, which shows
  // that construction does not tie the object to a provider for this fact.
  VQDeviceInformation early;
  auto other = std::make_shared<FakeDeviceFacts>();
  other->setSystemVersion("other");
  {
    vqtest::ScopedDeviceFacts swapped(other);
    EXPECT_EQ(early.osVersion(), "other");
  }
  facts_->setSystemVersion("first");
  // The value outlives the scope that supplied it, while the new object on the next line sees the
  // fixture's provider installed again.
  EXPECT_EQ(early.osVersion(), "other");
  EXPECT_EQ(VQDeviceInformation().osVersion(), "first");
}

}  // namespace
