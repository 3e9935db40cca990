// A folder of encrypted files as a document scanner leaves them (date, time,
// a running number), each a few hundred bytes, for the folder benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stdlib.h>

#include "filemanager/encrypted_file.h"
#include "platform/sys/file.h"

namespace bench {

// Makes the files in a new folder below parent; returns the folder.
inline std::string MakeScannedFolder(const std::string& parent, int files, const unsigned char* key) {
  std::string pattern = parent + "/selv_listing_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) std::abort();
  const std::string folder = buffer.data();
  const std::string content(300, 'x');
  for (int i = 0; i < files; ++i) {
    char scanned[64];
    std::snprintf(scanned, sizeof scanned, "SCAN_20261218_%06d_%06d.pdf", 90000 + i % 60000, i);
    const std::string name = scanned;
    std::u16string name16(name.begin(), name.end());
    std::vector<unsigned char> prefix;
    BuildStreamPrefix(content.size(), 1700000000, 0, name16, &prefix);
    platform::File f;
    if (!f.Open(folder + "/" + name + ".tvo", platform::File::kWrite | platform::File::kCreate)) std::abort();
    CEncryptWriter w;
    w.Init();
    w.SetFile(&f);
    w.SetKey(key, 32);
    w.Write(prefix.data(), static_cast<int>(prefix.size()));
    w.Write(content.data(), static_cast<int>(content.size()));
    w.Finish();
  }
  return folder;
}

}  // namespace bench
