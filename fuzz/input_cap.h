// A larger input cap for the fuzz targets whose bombs need room. libFuzzer
// takes its cap from the largest saved input (4 KB at least), which is too
// small for a decompression bomb or a directory bomb to show. A target calls
// AllowInputsUpTo from its LLVMFuzzerInitialize: the cap goes in front of
// the command line's own options, so that a -max_len given there still wins.
// The replay program never calls it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

inline int AllowInputsUpTo(int* argc, char*** argv, std::size_t bytes) {
  static std::string cap;
  static std::vector<char*> args;
  cap = "-max_len=" + std::to_string(bytes);
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), cap.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

// The cap of the bomb-prone targets: room for the largest bomb of the saved
// inputs (a directory of 65,535 entries is 786 KB).
inline constexpr std::size_t kBombInputCap = std::size_t{1} << 20;

// Room for the JPEG targets' inputs: forged headers of a few hundred bytes and
// cut progressive pictures of tens of kilobytes.
inline constexpr std::size_t kJpegMaxLen = 64 * 1024;

}  // namespace fuzz
