#include "device/LinuxDeviceFacts.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "device/VendorIdentifier.h"

namespace VQPathweaveFacade {
namespace {

// os-release, a connector's status and modes, and the machine id are a few hundred bytes at
// most; a larger file is no such file, and refusing it unread keeps a wrong path (a device
// file, a huge file) from costing much.
constexpr std::streamsize kMaxFactFileBytes = 64 * 1024;
// A display mode beyond this many pixels on a side is no real display.
constexpr long long kMaxModeSide = 1'000'000;

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte beyond the limit tells an oversized file from one exactly at it.
  std::string text(static_cast<size_t>(kMaxFactFileBytes) + 1, '\0');
  in.read(&text[0], kMaxFactFileBytes + 1);
  if (in.bad() || in.gcount() > kMaxFactFileBytes) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string_view firstLine(std::string_view text) {
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// A shell-style os-release value: double quotes allow the escapes \" \\ \$ \`, single quotes
// none, an unquoted value is taken as it stands.
std::string unquoteOsReleaseValue(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        const char next = value[i + 1];
        if (next == '"' || next == '\\' || next == '$' || next == '`') {
          out.push_back(next);
          ++i;
          continue;
        }
      }
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

std::string versionIdOf(std::string_view osRelease) {
  constexpr std::string_view kKey = "VERSION_ID=";
  std::string version;
  while (!osRelease.empty()) {
    const std::string_view line = firstLine(osRelease);
    osRelease.remove_prefix(std::min(osRelease.size(), line.size() + 1));
    // A later assignment wins, as it would when the file is sourced by a shell.
    if (line.substr(0, kKey.size()) == kKey) version = unquoteOsReleaseValue(line.substr(kKey.size()));
  }
  return version;
}

std::string kernelRelease() {
  struct utsname names {};
  if (uname(&names) != 0) return std::string();
  return std::string(names.release);
}

bool readDecimal(std::string_view& text, long long& value) {
  size_t used = 0;
  value = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
    value = value * 10 + (text[used] - '0');
    if (value > kMaxModeSide) return false;
    ++used;
  }
  text.remove_prefix(used);
  return used > 0;
}

// "1920x1080" (a trailing mark such as the 'i' of an interlaced mode allowed).
std::optional<ScreenBounds> parseMode(std::string_view mode) {
  long long width = 0;
  long long height = 0;
  if (!readDecimal(mode, width) || mode.empty() || mode.front() != 'x') return std::nullopt;
  mode.remove_prefix(1);
  if (!readDecimal(mode, height) || width <= 0 || height <= 0) return std::nullopt;
  return ScreenBounds{static_cast<double>(width), static_cast<double>(height)};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<ScreenBounds> boundsOfConnector(const std::filesystem::path& connector) {
  const std::optional<std::string> status = readSmallFile((connector / "status").string());
  if (!status || trimmed(*status) != "connected") return std::nullopt;
  const std::optional<std::string> modes = readSmallFile((connector / "modes").string());
  if (!modes) return std::nullopt;
  return parseMode(trimmed(firstLine(*modes)));
}

}  // namespace

LinuxDeviceFacts::LinuxDeviceFacts(LinuxDeviceFactsPaths paths) : paths_(std::move(paths)) {}

std::string LinuxDeviceFacts::systemVersion() const {
  if (const std::optional<std::string> osRelease = readSmallFile(paths_.osRelease)) {
    std::string version = versionIdOf(*osRelease);
    if (!version.empty()) return version;
  }
  return kernelRelease();
}

int64_t LinuxDeviceFacts::userInterfaceIdiom() const { return UserInterfaceIdiom::kUnspecified; }

ScreenBounds LinuxDeviceFacts::mainScreenBounds() const {
  std::error_code error;
  std::filesystem::directory_iterator entries(paths_.drmClass, error);
  if (error) return ScreenBounds{};
  std::vector<std::filesystem::path> connectors;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    connectors.push_back(entries->path());
  }
  // The folder lists connectors in no fixed order; by name, "first" means the same every time.
  std::sort(connectors.begin(), connectors.end());
  for (const std::filesystem::path& connector : connectors) {
    if (const std::optional<ScreenBounds> bounds = boundsOfConnector(connector)) return *bounds;
  }
  return ScreenBounds{};
}

std::optional<std::string> LinuxDeviceFacts::environmentValue(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> LinuxDeviceFacts::identifierForVendor() const {
  const std::optional<std::string> machineId = readSmallFile(paths_.machineId);
  if (!machineId) return std::nullopt;
  return vendorIdentifierFromMachineId(*machineId);
}

int64_t LinuxDeviceFacts::availableHDRModes() const { return 0; }

std::vector<std::string> LinuxDeviceFacts::serviceCurrentRadioAccessTechnology() const {
  return {};
}

bool LinuxDeviceFacts::runsInSimulator() const {
  return environmentValue(kSimulatorModelIdentifierVariable).has_value();
}

}  // namespace VQPathweaveFacade
