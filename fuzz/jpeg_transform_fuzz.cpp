// JPEG files are outside input: the lossless transform reads their headers
// with the JPEG library (refusing what the readers refuse) and hands their
// bytes to the library's coefficient reader. This target writes the bytes
// into a private temporary folder and transforms them there with a code taken
// from the input's length, then removes the folder.
//
// The JPEG library is not instrumented, so the fuzzer sees nothing of what
// it does with a file: without help it keeps only the few seeds that reach
// new lines of our own code and mutates those. The marker walk below gives
// each kind of file structure (frame type, component count and sampling,
// scan layout, restart interval, where the file ends) a branch of its own,
// so that seeds of different structure are kept and mutated apart; the
// transform's result does the same for what the library made of them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/input_cap.h"
#include "image/convert.h"
#include "image/pixel_limit.h"

namespace {

volatile unsigned sink = 0;

// A branch of its own for each call site; the sum keeps it from being folded.
void Mark(unsigned v) { sink = sink + v; }

// Keeps values apart as branches: each distinct small value a distinct edge.
#define FUZZ_FEATURE(v)        \
  switch ((v) & 7) {           \
    case 0: Mark(1); break;  \
    case 1: Mark(2); break;  \
    case 2: Mark(3); break;  \
    case 3: Mark(5); break;  \
    case 4: Mark(7); break;  \
    case 5: Mark(11); break; \
    case 6: Mark(13); break; \
    default: Mark(17); break; \
  }

void FrameFeatures(const std::uint8_t* p, std::size_t length) {
  if (length < 6) return;
  FUZZ_FEATURE(p[0]);  // precision
  const int components = p[5];
  if (components == 1) Mark(19);
  else if (components == 3) Mark(23);
  else if (components == 4) Mark(29);
  else Mark(31);
  for (std::size_t i = 6; i + 2 < length && i < 6 + 3 * 4; i += 3) {
    FUZZ_FEATURE(p[i + 1] >> 4);  // horizontal sampling
    FUZZ_FEATURE(p[i + 1]);       // vertical sampling
  }
}

void ScanFeatures(const std::uint8_t* p, std::size_t length) {
  if (length < 1) return;
  FUZZ_FEATURE(p[0]);  // components in the scan
  const std::size_t tail = 1 + 2 * static_cast<std::size_t>(p[0]);
  if (tail + 3 > length) return;
  if (p[tail] == 0) Mark(37);  // DC first
  if (p[tail + 1] == 63) Mark(41);
  FUZZ_FEATURE(p[tail + 2] >> 4);  // successive approximation
  FUZZ_FEATURE(p[tail + 2]);
}

// Walks the markers up to the first scan, then skips entropy data to the next
// marker, until the bytes end.
void WalkMarkers(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return;
  std::size_t at = 2;
  int scans = 0;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) {
      Mark(43);
      return;
    }
    const int code = data[at + 1];
    if (code == 0xD9) {
      Mark(47);
      return;
    }
    const std::size_t length = static_cast<std::size_t>(data[at + 2]) << 8 | data[at + 3];
    const std::uint8_t* body = data + at + 4;
    const std::size_t bodyLength = length >= 2 ? length - 2 : 0;
    if (at + 2 + length > size) {
      Mark(53);  // cut inside a segment
      return;
    }
    switch (code) {
      case 0xC0: Mark(59); FrameFeatures(body, bodyLength); break;
      case 0xC1: Mark(61); FrameFeatures(body, bodyLength); break;
      case 0xC2: Mark(67); FrameFeatures(body, bodyLength); break;
      case 0xC4: Mark(71); break;
      case 0xC9: case 0xCA: Mark(73); FrameFeatures(body, bodyLength); break;
      case 0xCC: Mark(79); break;
      case 0xDB:
        Mark(83);
        if (bodyLength >= 1) FUZZ_FEATURE(body[0] >> 4);  // precision of the first table
        break;
      case 0xDD: Mark(89); break;
      case 0xDA: {
        Mark(97);
        if (++scans > 3) Mark(101);
        ScanFeatures(body, bodyLength);
        // The entropy-coded data: up to the next marker that is not a
        // stuffed byte or a restart.
        std::size_t i = at + 2 + length;
        while (i + 1 < size && !(data[i] == 0xFF && data[i + 1] != 0 && (data[i + 1] < 0xD0 || data[i + 1] > 0xD7))) {
          if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) Mark(103);
          ++i;
        }
        if (i + 1 >= size) {
          Mark(107);  // cut inside the scan's data
          return;
        }
        at = i;
        continue;
      }
      case 0xEE: Mark(109); break;  // Adobe (colour transform)
      case 0xFE: Mark(113); break;
      default:
        if (code >= 0xE0 && code <= 0xEF) Mark(127);
        else Mark(131);
        break;
    }
    at += 2 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kJpegMaxLen);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Keep forged sizes within what a fuzzing process can hold.
  static const bool limited = [] {
    SetImagePixelLimit(4 * 1000 * 1000);
    return true;
  }();
  (void)limited;
  WalkMarkers(data, size);

  char pattern[] = "/tmp/jpeg_transform_fuzzXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  const std::string dir = pattern;
  const std::string source = dir + "/source.jpg";
  const std::string target = dir + "/target.jpg";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && ok) {
      const int result = TransformJpegLossless(source.c_str(), target.c_str(), 1 + static_cast<int>(size % 7));
      if (result == 0) Mark(137);
      else if (result == -1) Mark(139);
      else if (result == -2) Mark(149);
      else Mark(151);
    }
  }
  unlink(target.c_str());
  unlink(source.c_str());
  rmdir(dir.c_str());
  return 0;
}
