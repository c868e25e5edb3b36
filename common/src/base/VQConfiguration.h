// Process-wide key=value settings read once from "vqfipc.cfg" in the current directory.
// Only the file logger's set-up functions read it.
//
// Threads: the instance is created on first use (thread-safe static) and then only read;
// setKVP (unused by the library) must not race with readers.
// Reading: one setting per line "key=value" (split at the first "="; blanks kept; key and
// value cut to 255 characters); "#" starts a comment; lines without "=" are ignored; the last
// line counts without a line end; a line longer than the read buffer is skipped whole.
// getValueForKey matches an entry whose key is a prefix of the asked key (the first such
// entry in file order wins), null when none matches.
#pragma once

#include <string>

#include "VQVector.h"

struct ConfigurationKVP {
  static constexpr int kTextSize = 256;  // 255 significant characters and the NUL

  char key[kTextSize] = {};
  char value[kTextSize] = {};

  ConfigurationKVP() = default;
  ConfigurationKVP(const char* keyText, const char* valueText);
  ConfigurationKVP(const ConfigurationKVP& other);
  ConfigurationKVP& operator=(const ConfigurationKVP& other);
};

class VQConfiguration {
 public:
  static constexpr const char* kFileName = "vqfipc.cfg";

  static VQConfiguration& getInstance();  // reads the file on first use; never destroyed

  // Reads fileName now (tests and the instance use it); no file gives no entries.
  explicit VQConfiguration(const std::string& fileName = kFileName);
  // Writes the entries back (in file order) only when setKVP changed them.
  ~VQConfiguration();

  VQConfiguration(const VQConfiguration&) = delete;
  VQConfiguration& operator=(const VQConfiguration&) = delete;

  const char* getValueForKey(const char* key) const;  // valid while the entry exists
  bool setKVP(ConfigurationKVP& kvp);                  // sets every match or appends; true
  unsigned int entryCount() const { return entries.size(); }
  const ConfigurationKVP& entryAt(unsigned int index) const { return entries.at(index); }

 private:
  void readFile();
  void writeFile() const;

  VQVector<ConfigurationKVP> entries;
  std::string fileName;
  bool modified_ = false;
};
