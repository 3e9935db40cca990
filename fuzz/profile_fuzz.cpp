// Fuzz target of the profile (INI) reader and writer: any text must be looked up
// and updated without a fault, and a value written with ProfileUpdate must be
// read back by ProfileLookup when it is one the writer accepts as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sys/profile.h"

namespace {
bool Plain(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First line: section, key and value separated by '|'; the rest is the file.
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = all.find('\n');
  const std::string head = all.substr(0, nl == std::string::npos ? all.size() : nl);
  const std::string text = nl == std::string::npos ? std::string() : all.substr(nl + 1);
  std::string parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t bar = head.find('|', start);
    parts[i] = head.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  const std::string& section = parts[0];
  const std::string& key = parts[1];
  const std::string& value = parts[2];

  platform::ProfileLookup(text, section, key, "default");
  const std::string updated = platform::ProfileUpdate(text, section, key, value);
  if (Plain(section) && Plain(key) && Plain(value)) {
    if (platform::ProfileLookup(updated, section, key, "") != value) std::abort();
  }
  return 0;
}
