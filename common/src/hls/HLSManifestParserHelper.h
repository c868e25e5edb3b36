// Line-level helpers of the HLS playlist reader: splitting a playlist into lines, classifying
// lines, and the "base URL" of a playlist URL.
//
// Static, stateless, safe from any thread. None of them fails: odd input (NUL bytes, lone
// carriage returns, empty text) gives a plain, bounded result.
#pragma once

#include <string>
#include <vector>

class HLSManifestParserHelper {
 public:
  // The characters trimmed around URI lines and attribute values.
  static constexpr const char* kBlanks = " \t";

  // Appends the non-empty lines of text. Lines end at "\n" or "\r\n"; a "\r" not followed by
  // "\n" stays in the line; the last line needs no line end; lines are not otherwise trimmed.
  static void tokenizeManifest(std::string& text, std::vector<std::string>& lines);
  // Exact, case-sensitive; a text shorter than the prefix does not have it.
  static bool hasPrefix(const std::string& text, const std::string& prefix);
  // True when codecs is empty or names an AVC codec ("avc" anywhere).
  static bool isVideoCodec(std::string& codecs);
  // A "#" line that is not a "#EXT" tag.
  static bool isCommentLine(const std::string& line);
  static bool isTagLine(const std::string& line);
  // base = url up to and including its last "/" (true); without "/", base is left unchanged
  // and the result is false.
  static bool getBaseUrl(const std::string& url, std::string& base);
  // text without the blanks and tabs around it (a URI line or an attribute value, once its line
  // has been classified; tags are recognised on the line as it stands).
  static std::string trimBlanks(const std::string& text);
};
