#include "image/jpeg_decompress.h"

#include <jerror.h>

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "image/pixel_limit.h"
#include "image/read_failure.h"

namespace codec {
namespace {

void JpegScanLimitMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegScanLimit) {
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    std::fprintf(stderr, "JPEG file has more than %d scans\n", kJpegScanLimit);
    std::longjmp(progress->err->jump, 1);
  }
}

}  // namespace

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) NoteImageReadOutOfMemory();
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(err->jump, 1);
}

long long JpegCoefficientLimit() {
  const long long limit = ImagePixelLimit();
  if (limit > INT64_MAX / 8) return INT64_MAX;
  return limit * kJpegCoefficientBytesPerPixel + limit * kJpegCoefficientBytesPerPixel / 16;
}

long JpegMemoryLimit() {
  constexpr long kWorkRoom = 64L * 1024 * 1024;
  const long long coefficients = JpegCoefficientLimit();
  return coefficients > LONG_MAX - kWorkRoom ? LONG_MAX : static_cast<long>(coefficients) + kWorkRoom;
}

namespace {

void CreateDecompressor(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress) {
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = JpegMemoryLimit();
  progress->pub.progress_monitor = JpegScanLimitMonitor;
  progress->err = err;
  cinfo->progress = &progress->pub;
}

}  // namespace

void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         FILE* stream) {
  CreateDecompressor(cinfo, err, progress);
  jpeg_stdio_src(cinfo, stream);
}

void SetUpJpegDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* err, JpegProgress* progress,
                         const unsigned char* data, unsigned long size) {
  CreateDecompressor(cinfo, err, progress);
  jpeg_mem_src(cinfo, data, size);
}

bool JpegHoldsAllCoefficients(const jpeg_decompress_struct& cinfo) {
  return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

unsigned long long JpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  // The library's buffer of a component is its blocks rounded up to whole
  // iMCUs (its sampling factors), 64 coefficients each.
  unsigned long long total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const unsigned long long h = static_cast<unsigned long long>(c.h_samp_factor);
    const unsigned long long v = static_cast<unsigned long long>(c.v_samp_factor);
    const unsigned long long across = (c.width_in_blocks + h - 1) / h * h;
    const unsigned long long down = (c.height_in_blocks + v - 1) / v * v;
    total += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

namespace {

// The file's bytes one at a time, from a stream through a buffer or from
// memory.
class ByteReader {
 public:
  explicit ByteReader(FILE* stream) : stream_(stream) {}
  ByteReader(const unsigned char* data, unsigned long size) : at_(data), end_(data + size) {}

  // The next byte, or -1 at the end.
  int Next() {
    if (at_ == end_ && !Refill()) return -1;
    return *at_++;
  }

  // Skips n bytes; false when the file ends first.
  bool Skip(unsigned long n) {
    while (n > 0) {
      if (at_ == end_ && !Refill()) return false;
      const unsigned long here = std::min<unsigned long>(n, static_cast<unsigned long>(end_ - at_));
      at_ += here;
      n -= here;
    }
    return true;
  }

  // Bytes read so far of a file in memory.
  unsigned long Offset(const unsigned char* start) const { return static_cast<unsigned long>(at_ - start); }

  // Skips to the next FF byte, left unread; false when the file ends first.
  bool SkipToFF() {
    for (;;) {
      if (at_ == end_ && !Refill()) return false;
      const void* ff = std::memchr(at_, 0xFF, static_cast<size_t>(end_ - at_));
      if (ff != nullptr) {
        at_ = static_cast<const unsigned char*>(ff);
        return true;
      }
      at_ = end_;
    }
  }

 private:
  bool Refill() {
    if (stream_ == nullptr) return false;
    const size_t got = std::fread(buffer_, 1, sizeof buffer_, stream_);
    at_ = buffer_;
    end_ = buffer_ + got;
    return got > 0;
  }

  FILE* stream_ = nullptr;
  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
  unsigned char buffer_[16384];
};

// The next marker code after the bytes read so far, as the library finds it:
// anything before an FF byte is skipped, as are FF fill bytes and stuffed
// zeros. -1 at the end of the file.
int NextMarker(ByteReader& in) {
  for (;;) {
    if (!in.SkipToFF()) return -1;
    int c = in.Next();
    while (c == 0xFF) c = in.Next();
    if (c != 0) return c;
  }
}

// True for the codes the library reads as markers. The others (after FF, 01
// to BF) the library either refuses or, in a scan with restarts, steps over;
// the walk steps over them too, so that it never sees fewer scans.
bool IsMarkerCode(int c) { return c >= 0xC0 && c != 0xFF; }

bool IsRestartCode(int c) { return c >= 0xD0 && c <= 0xD7; }

// Skips a scan's entropy-coded data: the code of the marker that ends it (a
// marker code other than a restart), or -1 at the end of the file.
int SkipEntropyData(ByteReader& in) {
  for (;;) {
    if (!in.SkipToFF()) return -1;
    in.Next();
    int c = in.Next();
    while (c == 0xFF) c = in.Next();
    if (c < 0) return -1;
    if (IsMarkerCode(c) && !IsRestartCode(c)) return c;
  }
}

// The segment length after a marker code, or -1 at the end of the file.
long ReadLength(ByteReader& in) {
  const int hi = in.Next();
  const int lo = in.Next();
  return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
}

// What the scans of a file add up to, one scan at a time.
class ScanTally {
 public:
  explicit ScanTally(const jpeg_decompress_struct& cinfo) : cinfo_(cinfo) {
    std::memset(bits_, 0xFF, sizeof bits_);  // -1: nothing sent
    unsigned long long blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) blocks += Blocks(i);
    passLimit_ = blocks * kJpegPassesPerBlock;
  }

  // One scan header's body (after its length): the refusal it brings, or
  // kNone. *stop is set when the header is one the library refuses, which
  // leaves the rest of the file to the library's error.
  JpegRefusal Add(const unsigned char* body, long length, bool* stop) {
    *stop = true;
    if (length < 1) return JpegRefusal::kNone;
    const int n = body[0];
    if (n < 1 || n > MAX_COMPS_IN_SCAN || length != 4 + 2 * n) return JpegRefusal::kNone;
    int index[MAX_COMPS_IN_SCAN];
    for (int i = 0; i < n; ++i) {
      index[i] = -1;
      for (int c = 0; c < cinfo_.num_components && index[i] < 0; ++c) {
        if (cinfo_.comp_info[c].component_id == body[1 + 2 * i]) index[i] = c;
      }
      if (index[i] < 0) return JpegRefusal::kNone;
    }
    const int ss = body[1 + 2 * n];
    const int se = body[2 + 2 * n];
    const int ah = body[3 + 2 * n] >> 4;
    const int al = body[3 + 2 * n] & 15;
    if (cinfo_.progressive_mode && (ss > se || se >= DCTSIZE2 || (ss == 0 && se != 0) || (ss > 0 && n != 1))) {
      return JpegRefusal::kNone;
    }
    *stop = false;
    // Each coefficient is sent once, then refined a bit at a time; a
    // sequential scan sends all 64 of its components at once.
    const int first = cinfo_.progressive_mode ? ss : 0;
    const int last = cinfo_.progressive_mode ? se : DCTSIZE2 - 1;
    const bool refine = cinfo_.progressive_mode && ah != 0;
    for (int i = 0; i < n; ++i) {
      signed char* bits = bits_[index[i]];
      for (int k = first; k <= last; ++k) {
        const bool fresh = refine ? bits[k] == ah && al == ah - 1 : bits[k] < 0;
        if (!fresh) return JpegRefusal::kScanResent;
        bits[k] = static_cast<signed char>(cinfo_.progressive_mode ? al : 0);
      }
      passes_ += Blocks(index[i]);
    }
    return passes_ > passLimit_ ? JpegRefusal::kScanPasses : JpegRefusal::kNone;
  }

 private:
  unsigned long long Blocks(int c) const {
    const jpeg_component_info& info = cinfo_.comp_info[c];
    return static_cast<unsigned long long>(info.width_in_blocks) * info.height_in_blocks;
  }

  const jpeg_decompress_struct& cinfo_;
  signed char bits_[MAX_COMPONENTS][DCTSIZE2];  // precision sent so far (its Al), -1 none
  unsigned long long passes_ = 0;
  unsigned long long passLimit_ = 0;
};

// Walks the file's markers from its start up to its end marker and tallies
// its scans.
JpegRefusal WalkScans(const jpeg_decompress_struct& cinfo, ByteReader& in) {
  if (in.Next() != 0xFF || in.Next() != 0xD8) return JpegRefusal::kNone;
  ScanTally tally(cinfo);
  int code = NextMarker(in);
  while (code >= 0) {
    if (code == 0xD9 || code == 0xD8) return JpegRefusal::kNone;  // the end, or a second start the library refuses
    if (!IsMarkerCode(code) || IsRestartCode(code)) {
      code = NextMarker(in);
      continue;
    }
    const long length = ReadLength(in);
    if (length < 0) return JpegRefusal::kNone;
    if (code != 0xDA) {
      if (length > 2 && !in.Skip(static_cast<unsigned long>(length - 2))) return JpegRefusal::kNone;
      code = NextMarker(in);
      continue;
    }
    unsigned char body[4 + 2 * MAX_COMPS_IN_SCAN];
    const long bodyLength = length - 2;
    if (bodyLength < 1 || bodyLength > static_cast<long>(sizeof body)) return JpegRefusal::kNone;
    for (long i = 0; i < bodyLength; ++i) {
      const int b = in.Next();
      if (b < 0) return JpegRefusal::kNone;
      body[i] = static_cast<unsigned char>(b);
    }
    bool stop = false;
    const JpegRefusal why = tally.Add(body, bodyLength, &stop);
    if (why != JpegRefusal::kNone || stop) return why;
    code = SkipEntropyData(in);
  }
  return JpegRefusal::kNone;
}

// The walk of MeasureJpegStream: the scans counted, the end marker sought.
JpegStreamExtent WalkExtent(ByteReader& in) {
  JpegStreamExtent extent;
  if (in.Next() != 0xFF || in.Next() != 0xD8) return extent;
  int code = NextMarker(in);
  while (code >= 0) {
    if (code == 0xD9) {
      extent.ended = true;
      return extent;
    }
    if (code == 0xD8) return extent;
    if (!IsMarkerCode(code) || IsRestartCode(code)) {
      code = NextMarker(in);
      continue;
    }
    const long length = ReadLength(in);
    if (length < 2 || !in.Skip(static_cast<unsigned long>(length - 2))) return extent;
    if (code != 0xDA) {
      code = NextMarker(in);
      continue;
    }
    ++extent.scans;
    code = SkipEntropyData(in);
  }
  return extent;
}

JpegRefusal CheckScans(const jpeg_decompress_struct& cinfo, const JpegFileBytes& file) {
  if (file.data != nullptr) {
    ByteReader in(file.data, file.size);
    return WalkScans(cinfo, in);
  }
  if (file.stream == nullptr) return JpegRefusal::kNone;
  // The library has read ahead from the stream; it goes on from where it was.
  const off_t at = ftello(file.stream);
  if (at < 0 || fseeko(file.stream, 0, SEEK_SET) != 0) return JpegRefusal::kNone;
  JpegRefusal why = JpegRefusal::kNone;
  {
    ByteReader in(file.stream);
    why = WalkScans(cinfo, in);
  }
  clearerr(file.stream);
  // A regular file seeks back as it sought to its start.
  fseeko(file.stream, at, SEEK_SET);
  return why;
}

}  // namespace

JpegRefusal CheckJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients, const JpegFileBytes& file) {
  // What the library would deliver for any other count is as many channels
  // of no known colour space; nothing here uses such a picture.
  const int n = cinfo.num_components;
  if ((n != 1 && n != 3 && n != 4) || cinfo.jpeg_color_space == JCS_UNKNOWN) return JpegRefusal::kComponents;
  if (!ImageBytesAllowed(cinfo.image_width, cinfo.image_height, n)) return JpegRefusal::kSize;
  if (allCoefficients && JpegCoefficientBytes(cinfo) > static_cast<unsigned long long>(JpegCoefficientLimit())) {
    return JpegRefusal::kCoefficients;
  }
  return allCoefficients ? CheckScans(cinfo, file) : JpegRefusal::kNone;
}

void PrintJpegRefusal(const jpeg_decompress_struct& cinfo, JpegRefusal why) {
  switch (why) {
    case JpegRefusal::kNone:
      return;
    case JpegRefusal::kComponents:
      std::fprintf(stderr, "JPEG image of %d components cannot be used (only 1, 3 or 4)\n", cinfo.num_components);
      return;
    case JpegRefusal::kSize:
      std::fprintf(stderr, "JPEG image of %u x %u pixels is over the size limit\n", cinfo.image_width,
                   cinfo.image_height);
      return;
    case JpegRefusal::kCoefficients:
      std::fprintf(stderr, "JPEG image of %u x %u pixels needs %llu MB of coefficients, over the limit\n",
                   cinfo.image_width, cinfo.image_height, JpegCoefficientBytes(cinfo) >> 20);
      return;
    case JpegRefusal::kScanPasses:
      std::fprintf(stderr, "JPEG file's scans pass over its blocks more than %d times, not decoded\n",
                   kJpegPassesPerBlock);
      return;
    case JpegRefusal::kScanResent:
      std::fprintf(stderr, "JPEG file has scans that send again what earlier scans sent\n");
      return;
  }
}

bool AcceptJpegHeader(const jpeg_decompress_struct& cinfo, bool allCoefficients, const JpegFileBytes& file) {
  const JpegRefusal why = CheckJpegHeader(cinfo, allCoefficients, file);
  PrintJpegRefusal(cinfo, why);
  return why == JpegRefusal::kNone;
}

JpegStreamExtent MeasureJpegStream(const unsigned char* data, unsigned long size) {
  ByteReader in(data, size);
  JpegStreamExtent extent = WalkExtent(in);
  extent.size = extent.ended ? in.Offset(data) : size;
  return extent;
}

namespace {

// Reads the tables, then the stream's header, and checks the stream. No C++
// objects with destructors in this frame: the library jumps back into it.
bool ReadAndCheckStream(const unsigned char* tables, unsigned long tablesSize, const unsigned char* data,
                        unsigned long size) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegProgress progress;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (tables != nullptr) {
    SetUpJpegDecompress(&cinfo, &err, &progress, tables, tablesSize);
    jpeg_read_header(&cinfo, FALSE);
    jpeg_mem_src(&cinfo, data, size);
  } else {
    SetUpJpegDecompress(&cinfo, &err, &progress, data, size);
  }
  jpeg_read_header(&cinfo, TRUE);
  const bool ok = AcceptJpegHeader(cinfo, JpegHoldsAllCoefficients(cinfo), JpegFileBytes{nullptr, data, size});
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

bool AcceptJpegStream(const unsigned char* tables, unsigned long tablesSize, const unsigned char* data,
                      unsigned long size) {
  return ReadAndCheckStream(tables, tablesSize, data, size);
}

}  // namespace codec
