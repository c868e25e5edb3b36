/*
 * Tests where device facts come from: the process-wide provider that can be swapped at run time,
 * and the Linux provider that serves by default. The Linux tests write small files into a
 * FactsFolder, pass its paths to a LinuxDeviceFacts and compare the answers, with the kernel
 * release or "unknown" values as fallbacks. Tests that install a provider put the default back,
 * because the installed one is shared by the whole process. The vendor identifier is also tested
 * directly, from the text of a machine id.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeDeviceFacts.h"
#include "VQExitSequence.h"
#include "device/DeviceFacts.h"
#include "device/LinuxDeviceFacts.h"
#include "device/VendorIdentifier.h"

namespace {

using VQPathweaveFacade::currentDeviceFacts;
using VQPathweaveFacade::DeviceFacts;
using VQPathweaveFacade::installDeviceFacts;
using VQPathweaveFacade::LinuxDeviceFacts;
using VQPathweaveFacade::LinuxDeviceFactsPaths;
using VQPathweaveFacade::resetDeviceFacts;
using VQPathweaveFacade::ScreenBounds;
using VQPathweaveFacade::vendorIdentifierFromMachineId;
using vqtest::FakeDeviceFacts;

namespace fs = std::filesystem;

// A folder of fixture files standing in for /etc and /sys/class/drm, removed afterwards.
class FactsFolder {
 public:
  // mkdtemp fills in the X characters in place. EXPECT is used because the ASSERT macros contain a
  // return statement that a constructor does not allow.
  FactsFolder() {
    std::string pattern = ::testing::TempDir() + "vq_device_facts_XXXXXX";
    const char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    root_ = pattern;
  }
  // The overload with an error code reports a failed removal without throwing; an exception
  // leaving a destructor would end the program.
  ~FactsFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Creates the folders in between, so "drm/card0/status" needs no preparation. The temporary
  // stream is closed when the statement ends, before a provider reads the file.
  std::string write(const std::string& relative, const std::string& text) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A display connector under drm/ with its status and, when given, its modes.
  void connector(const std::string& name, const std::string& status, const char* modes) const {
    write("drm/" + name + "/status", status);
    // A null pointer leaves the modes file out, while "" creates an empty one; the tests use both
    // cases.
    if (modes != nullptr) write("drm/" + name + "/modes", modes);
  }

  // Names all three places whether or not anything was written there. A test gets the "no file"
  // case simply by not writing it.
  LinuxDeviceFactsPaths paths() const {
    LinuxDeviceFactsPaths paths;
    paths.osRelease = (root_ / "os-release").string();
    paths.drmClass = (root_ / "drm").string();
    paths.machineId = (root_ / "machine-id").string();
    return paths;
  }

 private:
  fs::path root_;
};

// 8-4-4-4-12 upper-case hexadecimal digits, version digit 8, variant digit 8 to B.
bool isVersion8Uuid(const std::string& text) {
  // 32 digits and 4 dashes. The check also makes the fixed indexes below valid.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // Fails both for a missing dash at one of the four places and for a dash anywhere else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Index 14 is the first digit of the third group and holds the version; index 19 is the first
  // digit of the fourth group and holds the variant.
  return text[14] == '8' && std::string("89AB").find(text[19]) != std::string::npos;
}

// The value expected when os-release gives no version. It is asked from the running kernel, since
// it differs between machines.
std::string kernelRelease() {
  struct utsname names {};
  EXPECT_EQ(uname(&names), 0);
  return names.release;
}

// ---- the process-wide provider ----

TEST(DeviceFactsProvider, LinuxDefaultServesUntilSomethingIsInstalledAndAfterReset) {
  ASSERT_NE(currentDeviceFacts(), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<LinuxDeviceFacts>(currentDeviceFacts()), nullptr);

  auto fake = std::make_shared<FakeDeviceFacts>();
  EXPECT_EQ(installDeviceFacts(fake), nullptr);  // the default was serving
  EXPECT_EQ(currentDeviceFacts(), fake);

  auto second = std::make_shared<FakeDeviceFacts>();
  EXPECT_EQ(installDeviceFacts(second), fake);
  // Installing null removes the fake and brings the default back; the return value is still the
  // provider that was replaced.
  EXPECT_EQ(installDeviceFacts(nullptr), second);
  EXPECT_NE(std::dynamic_pointer_cast<LinuxDeviceFacts>(currentDeviceFacts()), nullptr);

  installDeviceFacts(fake);
  resetDeviceFacts();
  EXPECT_NE(std::dynamic_pointer_cast<LinuxDeviceFacts>(currentDeviceFacts()), nullptr);
}

TEST(DeviceFactsProvider, ScopedInstallPutsBackThePreviousProvider) {
  auto outer = std::make_shared<FakeDeviceFacts>();
  vqtest::ScopedDeviceFacts outerScope(outer);
  {
    vqtest::ScopedDeviceFacts innerScope(std::make_shared<FakeDeviceFacts>());
    EXPECT_NE(currentDeviceFacts(), outer);
  }
  // Compares the pointers, so the very same object must serve again, not just one of the same
  // type.
  EXPECT_EQ(currentDeviceFacts(), outer);
}

TEST(DeviceFactsProvider, ReadersKeepTheirProviderAliveWhileAnotherThreadSwaps) {
  // Readers hold what they got while a swapper installs fresh fakes and drops the old ones; a
  // provider freed under a reader, or an unguarded swap, shows up under the sanitizers.
  std::atomic<bool> stop{false};
  // The readers count mismatches, and the main thread checks the sum after they have been joined.
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // This copy of the pointer keeps the provider alive through the call below, even if the
        // swapper drops its own reference in between.
        const std::shared_ptr<DeviceFacts> facts = currentDeviceFacts();
        const std::string version = facts->systemVersion();
        // The Linux default may be the one serving, and its version depends on the machine, so
        // only answers from a fake are checked.
        if (dynamic_cast<FakeDeviceFacts*>(facts.get()) != nullptr && version != "fake") {
          ++wrongAnswers;
        }
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    auto fake = std::make_shared<FakeDeviceFacts>();
    // Set before the install: from then on readers may use the object at any moment, so a fake
    // with another version must never be seen.
    fake->setSystemVersion("fake");
    installDeviceFacts(std::move(fake));
    // Brings the default in at i = 0, 7, 14 and so on, so readers also meet the change between the
    // two kinds of provider.
    if (i % 7 == 0) resetDeviceFacts();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  resetDeviceFacts();
}

// ---- system version ----

struct VersionCase {
  const char* name;
  const char* osRelease;  // null: no file
  const char* expected;   // null: the kernel release
};
// GoogleTest finds this function by the argument's type and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

// In the row with escapes, a backslash inside double quotes is removed before a quote, backslash,
// dollar sign or backtick, but stays before the "n", so the result ends in two characters and not
// in a line break. An empty VERSION_ID counts as none and leads to the kernel release.
const VersionCase kVersionCases[] = {
    {"double quoted", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "12"},
    {"unquoted", "ID=fedora\nVERSION_ID=40\n", "40"},
    {"single quoted", "VERSION_ID='22.04'\n", "22.04"},
    {"escapes inside double quotes", "VERSION_ID=\"1\\\"2\\\\3\\$4\\`5\\n\"\n", "1\"2\\3$4`5\\n"},
    {"CRLF line, no final line end", "VERSION_ID=\"3.19\"\r\nID=x", "3.19"},
    {"later assignment wins", "VERSION_ID=1\nVERSION_ID=2\n", "2"},
    {"only a key that merely ends alike", "OS_VERSION_ID=9\n#VERSION_ID=8\n", nullptr},
    {"no VERSION_ID (a rolling release)", "NAME=\"Debian GNU/Linux\"\nID=debian\n", nullptr},
    {"empty VERSION_ID", "VERSION_ID=\"\"\n", nullptr},
    {"no file", nullptr, nullptr},
};

class SystemVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SystemVersion, ComesFromOsReleaseElseTheKernelRelease) {
  FactsFolder folder;
  if (GetParam().osRelease != nullptr) folder.write("os-release", GetParam().osRelease);
  const std::string expected = GetParam().expected ? GetParam().expected : kernelRelease();
  EXPECT_EQ(LinuxDeviceFacts(folder.paths()).systemVersion(), expected);
}

INSTANTIATE_TEST_SUITE_P(LinuxDeviceFacts, SystemVersion, ::testing::ValuesIn(kVersionCases));

TEST(LinuxDeviceFacts, OversizedOsReleaseIsNotReadAndTheKernelReleaseServes) {
  FactsFolder folder;
  // The setting is in the first line, yet it is not used: a file of more than 70 KiB is refused as
  // a whole, not read up to a limit.
  folder.write("os-release", "VERSION_ID=5\n" + std::string(70 * 1024, '#'));
  EXPECT_EQ(LinuxDeviceFacts(folder.paths()).systemVersion(), kernelRelease());
}

// ---- screen ----

TEST(LinuxDeviceFacts, ScreenIsUnknownWithoutAnyConnectedDisplay) {
  FactsFolder folder;
  EXPECT_EQ(LinuxDeviceFacts(folder.paths()).mainScreenBounds().width, -1.0);  // no drm folder

  // Three entries that must not count: a plain file without a status, a card whose status is
  // empty, and a connector that has a mode but is disconnected.
  folder.write("drm/version", "drm 1.1.0\n");
  folder.connector("card0", "", nullptr);
  folder.connector("card0-DP-1", "disconnected\n", "1920x1080\n");
  const ScreenBounds bounds = LinuxDeviceFacts(folder.paths()).mainScreenBounds();
  EXPECT_EQ(bounds.width, -1.0);
  EXPECT_EQ(bounds.height, -1.0);
}

// Name order decides, not the order of creation: card0-DP-1 comes first but is disconnected, then
// card0-eDP-1 wins over card1-HDMI-A-1. Of its two modes the first line is taken.
TEST(LinuxDeviceFacts, ScreenIsTheFirstModeOfTheFirstConnectedConnectorByName) {
  FactsFolder folder;
  folder.connector("card0-DP-1", "disconnected\n", "3840x2160\n");
  folder.connector("card1-HDMI-A-1", "connected\n", "1280x720\n");
  folder.connector("card0-eDP-1", "connected\n", "2560x1600\n1920x1200\n");
  const ScreenBounds bounds = LinuxDeviceFacts(folder.paths()).mainScreenBounds();
  EXPECT_EQ(bounds.width, 2560.0);
  EXPECT_EQ(bounds.height, 1600.0);
}

TEST(LinuxDeviceFacts, ConnectedConnectorWithoutAUsableModeIsPassedOver) {
  // Each of these leads the name order with an unusable first mode; the next one serves.
  for (const char* modes : {"", "\n", "axb\n", "0x0\n", "1920x\n", "x1080\n", "99999999x1\n"}) {
    FactsFolder folder;
    folder.connector("card0-A", "connected\n", modes);
    folder.connector("card0-B", "connected\n", nullptr);  // no modes file at all
    // The letter after the height is ignored, so this mode counts as 1920 by 1080.
    folder.connector("card0-C", "connected\n", "1920x1080i\n");
    const ScreenBounds bounds = LinuxDeviceFacts(folder.paths()).mainScreenBounds();
    EXPECT_EQ(bounds.width, 1920.0) << '"' << modes << '"';
    EXPECT_EQ(bounds.height, 1080.0) << '"' << modes << '"';
  }
}

// ---- vendor identifier ----

TEST(VendorIdentifier, IsAKeyedHashOfTheMachineIdWrittenAsAVersion8Uuid) {
  const std::string machineId = "0123456789abcdef0123456789abcdef";
  // The final line end is accepted, as the machine-id file has one.
  const std::optional<std::string> id = vendorIdentifierFromMachineId(machineId + "\n");
  ASSERT_TRUE(id.has_value());
  // Pinned: a change here changes the identifier of every machine in the field.
  EXPECT_EQ(*id, "58E79FAA-31A6-8B59-BE64-83144CD0BCAC");
  EXPECT_TRUE(isVersion8Uuid(*id)) << *id;

  // The same machine in upper case is the same machine; another machine differs.
  EXPECT_EQ(vendorIdentifierFromMachineId("0123456789ABCDEF0123456789ABCDEF"), id);
  // The two ids differ in the last digit alone.
  EXPECT_NE(vendorIdentifierFromMachineId("0123456789abcdef0123456789abcdee"), id);
}

// Besides the empty and the non-hexadecimal texts, the list has 31 digits, 33 digits, a "g" among
// 32 characters and a leading blank. A line end is tolerated after the id, but nothing before it.
TEST(VendorIdentifier, TextThatIsNoMachineIdGivesNone) {
  for (const char* text : {"", "\n", "uninitialized\n", "0123456789abcdef0123456789abcde",
                           "0123456789abcdef0123456789abcdef0", "0123456789abcdeg0123456789abcdef",
                           " 0123456789abcdef0123456789abcdef"}) {
    EXPECT_EQ(vendorIdentifierFromMachineId(text), std::nullopt) << '"' << text << '"';
  }
}

using VendorIdentifierDeathTest = ::testing::Test;

TEST_F(VendorIdentifierDeathTest, OnceOpenSSLIsCleanedUpAtExitTheIdentifierIsAbsentNotACrash) {
  // The child process starts the program anew for this test, so the exit sequence runs there and
  // OpenSSL stays usable in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcome: 3 if there was no identifier even before the cleanup, 4 if
  // there still was one after it, 0 if it was absent as required. _Exit skips the exit handlers,
  // while the final std::exit runs them, so ending normally after the sequence is tested too.
  EXPECT_EXIT(
      {
        const std::string machineId = "0123456789abcdef0123456789abcdef";
        if (!vendorIdentifierFromMachineId(machineId)) std::_Exit(3);
        vqexit::runExitSequence();
        if (vendorIdentifierFromMachineId(machineId)) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LinuxDeviceFacts, VendorIdentifierComesFromTheMachineIdFileAndNeverCarriesIt) {
  FactsFolder folder;
  EXPECT_EQ(LinuxDeviceFacts(folder.paths()).identifierForVendor(), std::nullopt);  // no file

  const std::string machineId = "fedcba9876543210fedcba9876543210";
  folder.write("machine-id", machineId + "\n");
  const std::optional<std::string> id = LinuxDeviceFacts(folder.paths()).identifierForVendor();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id, vendorIdentifierFromMachineId(machineId));
  // A newly made provider gives the same answer, so the value does not depend on one object's
  // state.
  EXPECT_EQ(LinuxDeviceFacts(folder.paths()).identifierForVendor(), id);  // stable
  std::string bare = *id;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  // The identifier is written in upper case, so the first eight digits of the machine id are
  // searched in that form. The dashes were removed first, because they could split such a run of
  // digits.
  EXPECT_EQ(bare.find("FEDCBA98"), std::string::npos);
}

// ---- environment and the fixed facts ----

TEST(LinuxDeviceFacts, EnvironmentAndSimulatorFollowTheProcessEnvironment) {
  // One object serves all the steps below, so the changing answers show that the environment is
  // read at each call and not remembered from construction.
  const LinuxDeviceFacts facts;
  ASSERT_EQ(unsetenv("SIMULATOR_MODEL_IDENTIFIER"), 0);
  EXPECT_EQ(facts.environmentValue("SIMULATOR_MODEL_IDENTIFIER"), std::nullopt);
  EXPECT_FALSE(facts.runsInSimulator());

  ASSERT_EQ(setenv("SIMULATOR_MODEL_IDENTIFIER", "", 1), 0);
  // A variable that is set but empty gives an empty string, which is different from the absent
  // value above.
  EXPECT_EQ(facts.environmentValue("SIMULATOR_MODEL_IDENTIFIER"), std::string());
  EXPECT_TRUE(facts.runsInSimulator());  // set, even empty

  ASSERT_EQ(setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone15,2", 1), 0);
  EXPECT_EQ(facts.environmentValue("SIMULATOR_MODEL_IDENTIFIER"), "iPhone15,2");
  EXPECT_TRUE(facts.runsInSimulator());
  // Removed again, so later tests in this process do not appear to run in a simulator.
  unsetenv("SIMULATOR_MODEL_IDENTIFIER");
}

// Facts that Linux does not offer are answered with neutral values, so callers get "unspecified",
// zero or an empty collection and no error.
TEST(LinuxDeviceFacts, HasNoIdiomNoHdrModeAndNoTelephony) {
  const LinuxDeviceFacts facts;
  EXPECT_EQ(facts.userInterfaceIdiom(), VQPathweaveFacade::UserInterfaceIdiom::kUnspecified);
  EXPECT_EQ(facts.availableHDRModes(), 0);
  EXPECT_TRUE(facts.serviceCurrentRadioAccessTechnology().empty());
}

}  // namespace
