// libFuzzer takes the longest input it makes from its corpus, 4 KB when the
// seeds are small. A target whose faults need longer inputs (a picture file
// big enough to be cut in its scans, a forged header behind real tables) sets
// its own default from LLVMFuzzerInitialize; -max_len on the command line
// still wins. Not used by the replay program.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// Appends -max_len=bytes to the arguments unless they set it already.
inline void DefaultMaxLen(int* argc, char*** argv, std::size_t bytes) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  }
  static std::string flag;
  static std::vector<char*> args;
  flag = "-max_len=" + std::to_string(bytes);
  args.assign(*argv, *argv + *argc);
  args.push_back(flag.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

// Room for the JPEG targets' inputs: forged headers of a few hundred bytes and
// cut progressive pictures of tens of kilobytes.
inline constexpr std::size_t kJpegMaxLen = 64 * 1024;

}  // namespace fuzz
