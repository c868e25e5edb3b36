/*
 * Turns the fields of a registration request into the GET URL that the registration client sends.
 * Callers check IsValidRequest first, because getRequestStr builds a URL from whatever the fields
 * hold. The customer id and component are encoded piece by piece so that their blanks survive
 * until the last step, while the other parameters are encoded whole.
 */
#include "VQRegistrationRequest.h"

#include <algorithm>
#include <map>
#include <vector>

#include "VQLogger.h"
#include "VQiOSHttpCurl.h"

namespace VQRegistration {
namespace {

constexpr char kBlank = ' ';
constexpr char kBlankReplacement = '_';

// Percent-encodes each blank-separated piece of the text and keeps the blanks themselves, so
// the logged URL still shows them and the final step turns them into "_".
std::string encodeKeepingBlanks(VQiOSHttpCurl& http, const std::string& text) {
  std::map<std::string, std::string> pieces;  // keyed by position; `keys` keeps their order
  std::vector<std::string> keys;
  size_t start = 0;
  while (true) {
    const size_t blank = text.find(kBlank, start);
    const size_t length = blank == std::string::npos ? std::string::npos : blank - start;
    // The number is the piece's position, so "a b" gives "0" for "a" and "1" for "b". The map
    // sorts "10" before "2", which is why joining walks `keys` and not the map.
    keys.push_back(std::to_string(keys.size()));
    pieces[keys.back()] = text.substr(start, length);
    if (blank == std::string::npos) break;
    // Two blanks in a row yield an empty piece between them, so the joined text has as many blanks
    // as the input.
    start = blank + 1;
  }
  http.getEscapedKvps(pieces);
  std::string joined;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) joined += kBlank;
    joined += pieces[keys[i]];
  }
  return joined;
}

}  // namespace

void registerationRequestInfo::setDeviceInformation(const std::string& brandText,
                                                    const std::string& modelText,
                                                    const std::string& versionText,
                                                    const std::string& operatorText,
                                                    const std::string& resolutionText) {
  brand = brandText;
  model = modelText;
  version = versionText;
  netOperator = operatorText;
  scrnRes = resolutionText;
}

// Platform, brand, model, operator and user agent are not checked: they may be empty without
// stopping the registration.
bool registerationRequestInfo::IsValidRequest() const {
  return !uri.empty() && !customerID.empty() && !component.empty() && !hintFileVersion.empty() &&
         !schemaVersion.empty() && !version.empty() && !scrnRes.empty();
}

void registerationRequestInfo::getRequestStr(std::string& url) {
  mode = kModeText;
  VQiOSHttpCurl http;


  // std::map keeps the keys in byte order, which is the order the back end documents.
  std::map<std::string, std::string> query{{"platform", platform},
                                           {"hintFileVersion", hintFileVersion},
                                           {"EP_SCHEMA_VERSION", schemaVersion},
                                           {"model", model},
                                           {"brand", brand},
                                           {"version", version},
                                           {"operator", netOperator},
                                           {"scrnRes", scrnRes},
                                           {"mode", mode}};
  http.getEscapedKvps(query);

  url = uri + encodeKeepingBlanks(http, customerID) + "?component=" +
        encodeKeepingBlanks(http, component);
  for (const auto& [key, value] : query) url += "&" + key + "=" + value;

  VQLogger::d(kLogTag, url);
  // Runs over the finished URL, so it also reaches blanks in the URI, which is not encoded above.
  std::replace(url.begin(), url.end(), kBlank, kBlankReplacement);
}

}  // namespace VQRegistration
