#include "VQConfiguration.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kSignificant = ConfigurationKVP::kTextSize - 1;
constexpr int kReadBufferSize = 1020;
constexpr unsigned int kReservedEntries = 30;
constexpr char kCommentMark = '#';
constexpr char kSeparator = '=';

// Copies at most the significant characters of source (or of its first length bytes).
void copyText(char* destination, const char* source, size_t length) {
  if (source == nullptr) length = 0;
  if (length > kSignificant) length = kSignificant;
  if (length > 0) std::memcpy(destination, source, length);
  destination[length] = '\0';
}

void copyText(char* destination, const char* source) {
  copyText(destination, source, source != nullptr ? std::strlen(source) : 0);
}

// The entry's key is a prefix of the asked key (an empty entry key answers every key).
bool keyMatches(const ConfigurationKVP& entry, const char* key) {
  return std::strncmp(entry.key, key, std::strlen(entry.key)) == 0;
}

// Drops the line end and every carriage return left in the line.
std::string withoutLineEnds(const char* piece) {
  std::string line;
  for (const char* c = piece; *c != '\0'; ++c) {
    if (*c != '\r' && *c != '\n') line.push_back(*c);
  }
  return line;
}

}  // namespace

ConfigurationKVP::ConfigurationKVP(const char* keyText, const char* valueText) {
  copyText(key, keyText);
  copyText(value, valueText);
}

ConfigurationKVP::ConfigurationKVP(const ConfigurationKVP& other) { *this = other; }

ConfigurationKVP& ConfigurationKVP::operator=(const ConfigurationKVP& other) {
  if (this != &other) {
    copyText(key, other.key, strnlen(other.key, kSignificant));
    copyText(value, other.value, strnlen(other.value, kSignificant));
  }
  return *this;
}

VQConfiguration& VQConfiguration::getInstance() {
  // Never destroyed: the write-back must not run at process exit.
  static VQConfiguration* instance = new VQConfiguration();
  return *instance;
}

VQConfiguration::VQConfiguration(const std::string& name) : fileName(name) { readFile(); }

VQConfiguration::~VQConfiguration() {
  if (modified_) writeFile();
}

void VQConfiguration::readFile() {
  FILE* file = std::fopen(fileName.c_str(), "r");
  if (file != nullptr) {
    char piece[kReadBufferSize];
    // A line longer than the buffer arrives in several pieces; all of them are dropped, so its
    // tail can never pose as a setting of its own.
    bool insideLongLine = false;
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
      const size_t length = std::strlen(piece);
      bool endsLine = length > 0 && piece[length - 1] == '\n';
      // A "\r\n" line that just fills the buffer leaves only its "\n" for the next read: the
      // line is whole, not the front of a longer one.
      if (!endsLine && length > 0 && piece[length - 1] == '\r') {
        const int next = std::fgetc(file);
        if (next == '\n') {
          endsLine = true;
        } else if (next != EOF) {
          std::ungetc(next, file);
        }
      }
      const bool lastLine = !endsLine && std::feof(file);
      if (!endsLine && !lastLine) {
        insideLongLine = true;
        continue;
      }
      if (insideLongLine) {
        insideLongLine = false;
        continue;
      }
      const std::string line = withoutLineEnds(piece);
      if (line.empty() || line[0] == kCommentMark) continue;
      const size_t separator = line.find(kSeparator);
      if (separator == std::string::npos) continue;
      ConfigurationKVP entry;
      copyText(entry.key, line.data(), separator);
      copyText(entry.value, line.data() + separator + 1, line.size() - separator - 1);
      entries.push_back(entry);
    }
    std::fclose(file);
  }
  entries.reserve(kReservedEntries);
}

void VQConfiguration::writeFile() const {
  FILE* file = std::fopen(fileName.c_str(), "w");
  if (file == nullptr) return;
  for (unsigned int i = 0; i < entries.size(); ++i) {
    std::fprintf(file, "%s=%s\n", entries.at(i).key, entries.at(i).value);
  }
  std::fclose(file);
}

const char* VQConfiguration::getValueForKey(const char* key) const {
  if (key == nullptr) return nullptr;
  for (unsigned int i = 0; i < entries.size(); ++i) {
    if (keyMatches(entries.at(i), key)) return entries.at(i).value;
  }
  return nullptr;
}

bool VQConfiguration::setKVP(ConfigurationKVP& kvp) {
  modified_ = true;
  if (getValueForKey(kvp.key) == nullptr) {
    entries.push_back(kvp);
    return true;
  }
  for (unsigned int i = 0; i < entries.size(); ++i) {
    if (keyMatches(entries.at(i), kvp.key)) copyText(entries.at(i).value, kvp.value, strnlen(kvp.value, kSignificant));
  }
  return true;
}
