/*
 * Tells wireless interfaces and cellular modems from all others by the entries in an interface's
 * sysfs folder. The name is checked before it becomes part of a path, and the folder's index must
 * match the caller's before other entries count. Wireless marks are tried first, so a folder with
 * both kinds counts as wireless. A failed read counts as no match.
 */
#include "reachability/InterfaceKind.h"

#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace VQPathweavePlatform {

namespace {

// uevent and ifindex are a few dozen bytes; anything longer is not what we look for.
constexpr std::streamsize kMaxSysfsFileBytes = 4096;

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<size_t>(kMaxSysfsFileBytes), '\0');
  in.read(&text[0], kMaxSysfsFileBytes);
  // A file shorter than the buffer ends the read early; gcount() tells how many bytes really
  // arrived, and zero gives an empty text.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool indexMatches(const std::string& folder, int index) {
  const std::string text = readSmallFile(folder + "/ifindex");
  if (text.empty()) return false;
  // strtol reports overflow through errno but never clears it, so an old error would reject a good
  // index.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  return value == index;
}

bool ueventSaysWwan(const std::string& folder) {
  const std::string text = readSmallFile(folder + "/uevent");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The whole line must be equal: "DEVTYPE=wwan0" does not match.
    if (text.compare(start, end - start, "DEVTYPE=wwan") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool parentIsWwanClass(const std::string& folder) {
  char target[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length =
      ::readlink((folder + "/device/subsystem").c_str(), target, sizeof(target) - 1);
  if (length <= 0) return false;
  const std::string link(target, static_cast<size_t>(length));
  const size_t slash = link.rfind('/');
  // Only the last part of the link counts: "../../class/wwan" gives "wwan".
  return link.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "wwan") == 0;
}

}  // namespace

bool isSafeInterfaceName(const std::string& name) {
  // IFNAMSIZ includes the terminating null, so a name must be shorter than it.
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

InterfaceKind readInterfaceKind(const std::string& sysfsNetRoot, const std::string& name,
                                int index) {
  if (!isSafeInterfaceName(name)) return InterfaceKind::WiredOrOther;
  try {
    const std::string folder = sysfsNetRoot + "/" + name;
    if (!indexMatches(folder, index)) return InterfaceKind::WiredOrOther;
    if (pathExists(folder + "/wireless") || pathExists(folder + "/phy80211")) {
      return InterfaceKind::Wireless;
    }
    if (ueventSaysWwan(folder) || parentIsWwanClass(folder)) return InterfaceKind::CellularModem;
  } catch (...) {
    // Only allocation can throw here; an interface we cannot inspect counts as wired or other.
  }
  return InterfaceKind::WiredOrOther;
}

InterfaceKindReader sysfsInterfaceKindReader() {
  return [](const std::string& name, int index) {
    return readInterfaceKind(kSysfsNetRoot, name, index);
  };
}

}  // namespace VQPathweavePlatform
