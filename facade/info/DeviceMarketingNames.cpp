/*
 * Turns a device identifier into a display name, first by exact match in a hash map, then by
 * family prefix, and last by echoing the identifier behind a fixed text. The ordered row vector is
 * the single source: the first lookup fills the map from it, building the vector too if nothing
 * has asked for it yet, so callers need no set-up call. Both containers are heap objects that are
 * never deleted, so references to them hold until the process ends.
 */
#include "info/DeviceMarketingNames.h"

#include <unordered_map>

namespace VQPathweaveFacade {
namespace {

// The trailing blank is the separator, since the identifier is appended directly: "x86_64" becomes
// "unknown x86_64".
constexpr std::string_view kUnknownPrefix = "unknown ";
// Tested in this order: an unlisted identifier still names its family.
constexpr std::string_view kFamilyPrefixes[] = {"iPhone", "iPad", "iPod"};

// An index over the rows, so that a lookup need not scan the table. Keys and values are views of
// the rows' C strings, not copies, so every row must point at text that lives as long as the
// process, as the string literals in the table do. A row pointing into a temporary string would
// leave a dangling key.
const std::unordered_map<std::string_view, std::string_view>& namesByIdentifier() {
  // The initialiser runs once, and another thread arriving meanwhile waits for it. It calls
  // deviceIdentifierRows(), so that function must not call back here: re-entering a static's
  // initialisation is undefined behaviour.
  static const auto* const kNames = [] {
    auto* names = new std::unordered_map<std::string_view, std::string_view>();
    for (const DeviceIdentifierRow& row : deviceIdentifierRows()) {
      // emplace keeps an entry that is already there, so if an identifier were listed twice, the
      // earlier row would win silently.
      names->emplace(row.identifier, row.marketingName);
    }
    return names;
  }();
  return *kNames;
}

}  // namespace

// A new model needs only a row here, since the lookup index is derived from this list. Names can't
// be computed from the digits, because the numbering doesn't follow them: "iPhone7,2" is the
// iPhone 6 and "iPhone7,1" the iPhone 6 Plus. Row order doesn't affect lookups as long as
// identifiers stay unique.
const std::vector<DeviceIdentifierRow>& deviceIdentifierRows() {
  // One row per identifier; rows of one marketing name stay together, in the maker's order.
  static const auto* const kRows = new std::vector<DeviceIdentifierRow>{
      {"iPhone1,1", "iPhone"},
      {"iPhone1,2", "iPhone 3G"},
      {"iPhone2,1", "iPhone 3GS"},
      {"iPhone3,1", "iPhone 4"},
      {"iPhone3,2", "iPhone 4"},
      {"iPhone3,3", "iPhone 4"},
      {"iPhone4,1", "iPhone 4S"},
      {"iPhone4,2", "iPhone 4S"},
      {"iPhone4,3", "iPhone 4S"},
      {"iPhone5,1", "iPhone 5"},
      {"iPhone5,2", "iPhone 5"},
      {"iPhone5,3", "iPhone 5C"},
      {"iPhone5,4", "iPhone 5C"},
      {"iPhone6,1", "iPhone 5S"},
      {"iPhone6,2", "iPhone 5S"},
      {"iPhone7,2", "iPhone 6"},
      {"iPhone7,1", "iPhone 6 Plus"},
      {"iPhone8,1", "iPhone 6S"},
      {"iPhone8,2", "iPhone 6S Plus"},
      {"iPhone8,4", "iPhone SE"},
      {"iPhone9,1", "iPhone 7"},
      {"iPhone9,3", "iPhone 7"},
      {"iPhone9,2", "iPhone 7 Plus"},
      {"iPhone9,4", "iPhone 7 Plus"},
      {"iPhone10,1", "iPhone 8"},
      {"iPhone10,4", "iPhone 8"},
      {"iPhone10,2", "iPhone 8 Plus"},
      {"iPhone10,5", "iPhone 8 Plus"},
      {"iPhone10,3", "iPhone X"},
      {"iPhone10,6", "iPhone X"},
      {"iPhone11,2", "iPhone XS"},
      {"iPhone11,4", "iPhone XS Max"},
      {"iPhone11,6", "iPhone XS Max"},
      {"iPhone11,8", "iPhone XR"},
      {"iPhone12,1", "iPhone 11"},
      {"iPhone12,3", "iPhone 11 Pro"},
      {"iPhone12,5", "iPhone 11 Pro Max"},
      {"iPhone12,8", "iPhone SE 2"},
      {"iPhone13,1", "iPhone 12 mini"},
      {"iPhone13,2", "iPhone 12"},
      {"iPhone13,3", "iPhone 12 Pro"},
      {"iPhone13,4", "iPhone 12 Pro Max"},
      {"iPhone14,4", "iPhone 13 mini"},
      {"iPhone14,5", "iPhone 13"},
      {"iPhone14,2", "iPhone 13 Pro"},
      {"iPhone14,3", "iPhone 13 Pro Max"},
      {"iPhone14,6", "iPhone SE 3"},
      {"iPhone14,7", "iPhone 14"},
      {"iPhone14,8", "iPhone 14 Plus"},
      {"iPhone15,2", "iPhone 14 Pro"},
      {"iPhone15,3", "iPhone 14 Pro Max"},
      {"iPhone15,4", "iPhone 15"},
      {"iPhone15,5", "iPhone 15 Plus"},
      {"iPhone16,1", "iPhone 15 Pro"},
      {"iPhone16,2", "iPhone 15 Pro Max"},
      {"iPhone17,3", "iPhone 16"},
      {"iPhone17,4", "iPhone 16 Plus"},
      {"iPhone17,1", "iPhone 16 Pro"},
      {"iPhone17,2", "iPhone 16 Pro Max"},
      {"iPhone17,5", "iPhone 16e"},
      {"iPhone18,1", "iPhone 17 Pro"},
      {"iPhone18,2", "iPhone 17 Pro Max"},
      {"iPhone18,3", "iPhone 17"},
      {"iPhone18,4", "iPhone Air"},
      {"iPad1,1", "iPad"},
      {"iPad2,1", "ipad 2"},
      {"iPad2,2", "ipad 2"},
      {"iPad2,3", "ipad 2"},
      {"iPad2,4", "ipad 2"},
      {"iPad3,1", "ipad 3"},
      {"iPad3,2", "ipad 3"},
      {"iPad3,3", "ipad 3"},
      {"iPad3,4", "ipad 4"},
      {"iPad3,5", "ipad 4"},
      {"iPad3,6", "ipad 4"},
      {"iPad6,11", "ipad 5"},
      {"iPad6,12", "ipad 5"},
      {"iPad7,5", "ipad 6"},
      {"iPad7,6", "ipad 6"},
      {"iPad7,11", "ipad 7"},
      {"iPad7,12", "ipad 7"},
      {"iPad11,6", "ipad 8"},
      {"iPad11,7", "ipad 8"},
      {"iPad12,1", "ipad 9"},
      {"iPad12,2", "ipad 9"},
      {"iPad13,18", "ipad 10"},
      {"iPad13,19", "ipad 10"},
      {"iPad15,7", "ipad (A16)"},
      {"iPad15,8", "ipad (A16)"},
      {"iPad4,1", "ipad Air"},
      {"iPad4,2", "ipad Air"},
      {"iPad4,3", "ipad Air"},
      {"iPad5,3", "ipad Air 2"},
      {"iPad5,4", "ipad Air 2"},
      {"iPad11,3", "ipad Air 3"},
      {"iPad11,4", "ipad Air 3"},
      {"iPad13,1", "ipad Air 4"},
      {"iPad13,2", "ipad Air 4"},
      {"iPad13,16", "ipad Air 5"},
      {"iPad13,17", "ipad Air 5"},
      {"iPad14,8", "ipad Air 11-inch (M2)"},
      {"iPad14,9", "ipad Air 11-inch (M2)"},
      {"iPad15,3", "ipad Air 11-inch (M3)"},
      {"iPad15,4", "ipad Air 11-inch (M3)"},
      {"iPad14,10", "ipad Air 13-inch (M2)"},
      {"iPad14,11", "ipad Air 13-inch (M2)"},
      {"iPad15,5", "ipad Air 13-inch (M3)"},
      {"iPad15,6", "ipad Air 13-inch (M3)"},
      {"iPad2,5", "ipad Mini"},
      {"iPad2,6", "ipad Mini"},
      {"iPad2,7", "ipad Mini"},
      {"iPad4,4", "ipad Mini 2"},
      {"iPad4,5", "ipad Mini 2"},
      {"iPad4,6", "ipad Mini 2"},
      {"iPad4,7", "ipad Mini 3"},
      {"iPad4,8", "ipad Mini 3"},
      {"iPad4,9", "ipad Mini 3"},
      {"iPad5,1", "ipad Mini 4"},
      {"iPad5,2", "ipad Mini 4"},
      {"iPad11,1", "ipad Mini 5"},
      {"iPad11,2", "ipad Mini 5"},
      {"iPad14,1", "ipad Mini 6"},
      {"iPad14,2", "ipad Mini 6"},
      {"iPad16,1", "ipad Mini (A17 Pro)"},
      {"iPad16,2", "ipad Mini (A17 Pro)"},
      {"iPad6,3", "ipad Pro 9.7-inch"},
      {"iPad6,4", "ipad Pro 9.7-inch"},
      {"iPad7,3", "ipad Pro 10.5-inch"},
      {"iPad7,4", "ipad Pro 10.5-inch"},
      {"iPad8,9", "ipad Pro 11-inch 2"},
      {"iPad8,10", "ipad Pro 11-inch 2"},
      {"iPad8,1", "ipad Pro 11-inch"},
      {"iPad8,2", "ipad Pro 11-inch"},
      {"iPad8,3", "ipad Pro 11-inch"},
      {"iPad8,4", "ipad Pro 11-inch"},
      {"iPad14,3", "ipad Pro 11-inch (M2)"},
      {"iPad14,4", "ipad Pro 11-inch (M2)"},
      {"iPad13,4", "ipad Pro 11-inch 3"},
      {"iPad13,5", "ipad Pro 11-inch 3"},
      {"iPad13,6", "ipad Pro 11-inch 3"},
      {"iPad13,7", "ipad Pro 11-inch 3"},
      {"iPad16,3", "ipad Pro 11-inch (M4)"},
      {"iPad16,4", "ipad Pro 11-inch (M4)"},
      {"iPad17,1", "ipad Pro 11-inch (M5)"},
      {"iPad17,2", "ipad Pro 11-inch (M5)"},
      {"iPad6,7", "ipad Pro 12.9-inch"},
      {"iPad6,8", "ipad Pro 12.9-inch"},
      {"iPad7,1", "ipad Pro 12.9-inch 2"},
      {"iPad7,2", "ipad Pro 12.9-inch 2"},
      {"iPad8,5", "ipad Pro 12.9-inch 3"},
      {"iPad8,6", "ipad Pro 12.9-inch 3"},
      {"iPad8,7", "ipad Pro 12.9-inch 3"},
      {"iPad8,8", "ipad Pro 12.9-inch 3"},
      {"iPad8,11", "ipad Pro 12.9-inch 4"},
      {"iPad8,12", "ipad Pro 12.9-inch 4"},
      {"iPad13,8", "ipad Pro 12.9-inch 5"},
      {"iPad13,9", "ipad Pro 12.9-inch 5"},
      {"iPad13,10", "ipad Pro 12.9-inch 5"},
      {"iPad13,11", "ipad Pro 12.9-inch 5"},
      {"iPad14,5", "ipad Pro 12.9-inch (M2)"},
      {"iPad14,6", "ipad Pro 12.9-inch (M2)"},
      {"iPad16,5", "ipad Pro 13-inch (M4)"},
      {"iPad16,6", "ipad Pro 13-inch (M4)"},
      {"iPad17,3", "ipad Pro 13-inch (M5)"},
      {"iPad17,4", "ipad Pro 13-inch (M5)"},
      {"iPod1,1", "iPod Touch"},
      {"iPod2,1", "iPod Touch 2"},
      {"iPod3,1", "iPod Touch 3"},
      {"iPod4,1", "iPod Touch 4"},
      {"iPod5,1", "iPod Touch 5"},
      {"iPod7,1", "iPod Touch 6"},
      {"iPod9,1", "iPod Touch 7"},
  };
  return *kRows;
}

// The exact match must come before the family test, because every listed identifier also begins
// with a family prefix: swapped, "iPhone12,1" would give "iPhone" instead of "iPhone 11". A result
// of "iPhone" or "iPad" is ambiguous, being both the listed name of "iPhone1,1" or "iPad1,1" and
// the fallback for unlisted models.
std::string marketingNameForDeviceIdentifier(std::string_view identifier) {
  const auto& names = namesByIdentifier();
  const auto row = names.find(identifier);
  // The name is copied into a string the caller owns.
  if (row != names.end()) return std::string(row->second);
  for (std::string_view prefix : kFamilyPrefixes) {
    // substr stops at the identifier's end, so a short or empty one simply compares unequal:
    // "iPho" is not "iPhone". No prefix begins another, so at most one can match. The prefix
    // itself is returned, so an unlisted tablet gives "iPad" although most listed ones begin with
    // "ipad".
    if (identifier.substr(0, prefix.size()) == prefix) return std::string(prefix);
  }
  std::string unknown(kUnknownPrefix);
  // Appends by the view's length, so the identifier needs no terminating zero.
  unknown.append(identifier);
  return unknown;
}

}  // namespace VQPathweaveFacade
