// libFuzzer target for the configuration file reader: the fuzzer's bytes become the file, and
// reading it must never crash or read out of bounds, whatever the line lengths, line ends or
// separators. Checks what the file logger relies on: every key and value is NUL-terminated
// within its 255 significant characters, and a lookup returns one of the stored values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VQConfiguration.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One file per fuzzing process, so parallel jobs (-jobs=N) never read each other's input.
const std::string& inputPath() {
  static const std::string path = "/tmp/vq_config_fuzz_" + std::to_string(getpid()) + ".cfg";
  return path;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool complete = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && complete;
}

size_t boundedLength(const char* text) {
  return strnlen(text, ConfigurationKVP::kTextSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = inputPath();
  if (!writeFile(path, data, size)) return 0;
  {
    // Never modified, so its destructor leaves the file as it is.
    VQConfiguration config(path);
    for (unsigned int i = 0; i < config.entryCount(); ++i) {
      const ConfigurationKVP& entry = config.entryAt(i);
      require(boundedLength(entry.key) < static_cast<size_t>(ConfigurationKVP::kTextSize));
      require(boundedLength(entry.value) < static_cast<size_t>(ConfigurationKVP::kTextSize));
      require(std::strchr(entry.key, '\n') == nullptr && std::strchr(entry.key, '\r') == nullptr);
      // Looking up an entry's own key finds that entry or an earlier prefix of it.
      require(config.getValueForKey(entry.key) != nullptr);
    }
    // The keys the file logger asks for.
    for (const char* key : {"LogLevel", "LogModuleMask", "LogFile", ""}) {
      const char* value = config.getValueForKey(key);
      if (value != nullptr) require(boundedLength(value) < static_cast<size_t>(ConfigurationKVP::kTextSize));
    }
  }
  std::remove(path.c_str());
  return 0;
}
