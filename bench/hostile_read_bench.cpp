// What small hostile picture files cost the readers beside real pictures of
// as many pixels: the whole-picture read, the drop's symbol (row path) and the
// symbol through the whole picture, each in a process of its own so that its
// CPU time and peak memory growth are its own.
//
//   hostile_read_bench --make=DIR                      writes the files (real and hostile)
//   hostile_read_bench --make-tiff=DIR                 writes the TIFF files only
//   hostile_read_bench --make-fax=DIR                  writes the fax files only
//   hostile_read_bench --once=PATH --path=P            one read; prints CPU seconds, peak
//                                                      growth in MB, the result and the
//                                                      MB read from a TIFF file and
//                                                      handed to its decoders
//                                                      (P: whole, symbol, symbol-whole,
//                                                      split: the page split into a
//                                                      private folder)
//   hostile_read_bench --dir=DIR [benchmark flags]     benchmarks every file of DIR
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/photo_like.h"
#include "editor/picture_symbol.h"
#include "image/read_failure.h"
#include "image/tests/jpeg_maker.h"
#include "image/tests/tiff_maker.h"
#include "image/tiff_input.h"
#include "image/tiff_split.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Save(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// ---- JPEG ----

// A restart interval of `interval` MCUs put in after the quantisation table
// (the first segment after the start marker).
Bytes WithRestarts(Bytes f, int interval) {
  const std::size_t at = 4 + (std::size_t{f[4]} << 8 | f[5]);
  f.insert(f.begin() + static_cast<long>(at),
           {0xFF, 0xDD, 0, 4, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
  return f;
}

// The frame marker changed to `code` (C0 baseline, CA arithmetic
// progressive, C9 arithmetic sequential); for arithmetic coding the Huffman
// table segment is taken out (the default conditioning tables serve).
Bytes Recoded(Bytes f, int code) {
  for (std::size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
    const std::size_t length = std::size_t{f[at + 2]} << 8 | f[at + 3];
    if (f[at + 1] == 0xC2) f[at + 1] = static_cast<uint8_t>(code);
    if (f[at + 1] == 0xC4 && (code == 0xCA || code == 0xC9)) {
      f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 2 + length));
      continue;
    }
    if (f[at + 1] == 0xDA) break;
    at += 2 + length;
  }
  return f;
}

bool MakeJpegs(const std::string& dir) {
  using jpeg_maker::HandMadeProgressive;
  using jpeg_maker::ScanData;
  const int side = 10000;
  for (int components : {1, 3}) {
    const std::string c = components == 1 ? "gray" : "444";
    // The real pictures of the same size.
    jpeg_maker::Layout real;
    real.components = components;
    real.h_samp = real.v_samp = 1;
    real.progressive = true;
    const Bytes photo = jpeg_maker::Photo(side, side, components);
    if (!jpeg_maker::Write(dir + "/real_progressive_" + c + ".jpg", photo.data(), side, side, real)) return false;
    real.progressive = false;
    if (!jpeg_maker::Write(dir + "/real_baseline_" + c + ".jpg", photo.data(), side, side, real)) return false;
    // One scan per component, sequential; and a picture of less grain.
    if (components == 3) {
      const Bytes smooth = bench::PhotoLike(side, side);
      real.progressive = true;
      if (!jpeg_maker::Write(dir + "/real_smooth_progressive_444.jpg", smooth.data(), side, side, real)) return false;
      real.quality = 75;
      if (!jpeg_maker::Write(dir + "/real_smooth_q75_progressive_444.jpg", smooth.data(), side, side, real)) return false;
      real.quality = 90;
      real.progressive = false;
      std::vector<jpeg_scan_info> perComponent(3);
      for (int i = 0; i < 3; ++i) perComponent[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
      real.scans = &perComponent;
      if (!jpeg_maker::Write(dir + "/real_noninterleaved_444.jpg", photo.data(), side, side, real)) return false;
      real.scans = nullptr;
    }
    // The files: 499 scans sending the band again, empty or of end-of-band runs.
    const auto again = jpeg_maker::RepeatedBandScript(components, 499);
    Save(dir + "/again499_empty_" + c + ".jpg", HandMadeProgressive(components, side, side, again, ScanData::kNone));
    if (components == 1) {
      Save(dir + "/again499_eob_" + c + ".jpg", HandMadeProgressive(components, side, side, again, ScanData::kEndOfBand));
    }
    // Valid progressions at the bound of block passes (16 per block).
    const auto bound = jpeg_maker::FineBandScript(components, components == 1 ? 16 : 46);
    const Bytes boundEmpty = HandMadeProgressive(components, side, side, bound, ScanData::kNone);
    const Bytes boundEob = HandMadeProgressive(components, side, side, bound, ScanData::kEndOfBand);
    Save(dir + "/bound_empty_" + c + ".jpg", boundEmpty);
    Save(dir + "/bound_eob_" + c + ".jpg", boundEob);
    Save(dir + "/bound_empty_rst1_" + c + ".jpg", WithRestarts(boundEmpty, 1));
    Save(dir + "/bound_empty_arith_" + c + ".jpg", Recoded(boundEmpty, 0xCA));
    Save(dir + "/bound_empty_arith_rst1_" + c + ".jpg", WithRestarts(Recoded(boundEmpty, 0xCA), 1));
    // Baseline: one scan of every component, no data, restarts every MCU.
    std::vector<jpeg_maker::Scan> one(1);
    for (int i = 0; i < components; ++i) one[0].components.push_back(i);
    one[0].ss = 0;
    one[0].se = 63;
    const Bytes baseEmpty = Recoded(HandMadeProgressive(components, side, side, one, ScanData::kNone), 0xC0);
    Save(dir + "/baseline_empty_" + c + ".jpg", baseEmpty);
    Save(dir + "/baseline_empty_rst1_" + c + ".jpg", WithRestarts(baseEmpty, 1));
    Save(dir + "/baseline_empty_arith_rst1_" + c + ".jpg",
         WithRestarts(Recoded(HandMadeProgressive(components, side, side, one, ScanData::kNone), 0xC9), 1));
    if (components == 3) {
      std::vector<jpeg_maker::Scan> each;
      for (int i = 0; i < 3; ++i) each.push_back(jpeg_maker::Scan{{i}, 0, 63, 0, 0});
      const Bytes multi = Recoded(HandMadeProgressive(3, side, side, each, ScanData::kNone), 0xC0);
      Save(dir + "/noninterleaved_empty_rst1_444.jpg", WithRestarts(multi, 1));
      Save(dir + "/noninterleaved_empty_arith_rst1_444.jpg",
           WithRestarts(Recoded(HandMadeProgressive(3, side, side, each, ScanData::kNone), 0xC9), 1));
    }
  }
  return true;
}

// ---- TIFF ----

bool WriteTiff(const std::string& path, uint32_t width, uint32_t height, int samples, int compression,
               uint32_t perStrip, bool photo) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (perStrip == 0) perStrip = TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, perStrip);
  const std::size_t rowBytes = std::size_t{width} * samples;
  const Bytes picture = photo ? bench::PhotoLike(static_cast<int>(width), static_cast<int>(perStrip))
                              : Bytes(rowBytes * perStrip, 90);
  bool ok = true;
  for (uint32_t first = 0, strip = 0; ok && first < height; first += perStrip, ++strip) {
    const uint32_t rows = height - first < perStrip ? height - first : perStrip;
    ok = TIFFWriteEncodedStrip(tif, strip, const_cast<uint8_t*>(picture.data()),
                               static_cast<tmsize_t>(rowBytes * rows)) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// Strips of one row that all point at one stretch of the file: one row's
// stream, then (in the padded files) zeros up to just under 1 MiB that every
// strip's byte count takes in but no decoder reads; beside each, the same
// rows without the padding.
bool MakeSharedStripTiffs(const std::string& dir) {
  struct Shape {
    const char* name;
    uint32_t width, height;
    uint16_t compression;
  } shapes[] = {{"1000x100000_deflate", 1000, 100000, COMPRESSION_ADOBE_DEFLATE},
                {"100x1000000_deflate", 100, 1000000, COMPRESSION_ADOBE_DEFLATE},
                {"1000x100000_packbits", 1000, 100000, COMPRESSION_PACKBITS}};
  for (const Shape& s : shapes) {
    tiff_maker::SharedStrips f;
    f.width = s.width;
    f.height = s.height;
    f.compression = s.compression;
    if (!Save(dir + "/tiff_shared_" + s.name + ".tif", tiff_maker::SharedStripTiff(f))) return false;
    f.region = (std::size_t{1} << 20) - 64;
    if (!Save(dir + "/tiff_shared_padded_" + s.name + ".tif", tiff_maker::SharedStripTiff(f))) return false;
  }
  // Strips cycling through six padded stretches, more than the reader keeps:
  // refused once the reads pass the budget.
  tiff_maker::SharedStrips f;
  f.width = 1000;
  f.height = 100000;
  f.region = (std::size_t{1} << 20) - 64;
  f.copies = 6;
  return Save(dir + "/tiff_shared_padded_cycling6_1000x100000_deflate.tif", tiff_maker::SharedStripTiff(f));
}

// Strips that all point at one stretch that begins with just under 1 MiB of codes
// the decoder must work through before the rows (PackBits no-op bytes, empty
// Deflate stored blocks, LZW Clear codes, empty JPEG comment segments), 8-bit
// gray 1000 x 10,000, a row a strip (JPEG: 8 rows); beside each, the same
// picture stored honestly by the library. And three strips of
// 10,000 x 3,200 that point at one valid progressive stream of 99 scans,
// beside the same picture in baseline strips.
bool MakeLeadInTiffs(const std::string& dir) {
  struct Shape {
    const char* name;
    uint16_t compression;
    uint32_t perStrip;
  } shapes[] = {{"packbits", COMPRESSION_PACKBITS, 1},
                {"deflate", COMPRESSION_ADOBE_DEFLATE, 1},
                {"lzw", COMPRESSION_LZW, 1},
                {"jpeg", COMPRESSION_JPEG, 8}};
  for (const Shape& s : shapes) {
    tiff_maker::SharedStrips f;
    f.width = 1000;
    f.height = 10000;
    f.rowsPerStrip = s.perStrip;
    f.compression = s.compression;
    f.leadIn = (std::size_t{1} << 20) - 4096;  // under the 1 MiB past which the library cuts a count
    if (!Save(dir + "/tiff_leadin_1000x10000_" + s.name + ".tif", tiff_maker::SharedStripTiff(f))) return false;
    if (!WriteTiff(dir + "/tiff_honest_1000x10000_" + s.name + ".tif", 1000, 10000, 1, s.compression, s.perStrip,
                   false)) {
      return false;
    }
  }
  // Strips of eight RGB rows that all point at one Deflate stream whose rows
  // follow 400 KB of empty blocks of the fixed codes (less than what a strip
  // is first handed), beside the same picture stored honestly.
  {
    tiff_maker::SharedStrips f;
    f.width = 10000;
    f.height = 10000;
    f.samples = 3;
    f.rowsPerStrip = 8;
    f.leadIn = 400000;
    f.fixedBlocks = true;
    if (!Save(dir + "/tiff_leadin_fixed_rgb_10000x10000_deflate.tif", tiff_maker::SharedStripTiff(f))) return false;
    if (!WriteTiff(dir + "/tiff_honest_rgb_10000x10000_deflate.tif", 10000, 10000, 3, COMPRESSION_ADOBE_DEFLATE, 8,
                   false)) {
      return false;
    }
  }
  tiff_maker::SharedStrips f;
  f.width = 10000;
  f.height = 3 * 3200;
  f.rowsPerStrip = 3200;
  f.compression = COMPRESSION_JPEG;
  f.value = 128;  // what a stream of zero coefficients decodes to
  f.copies = 3;
  if (!Save(dir + "/tiff_honest_10000x9600_jpeg_baseline.tif", tiff_maker::SharedStripTiff(f))) return false;
  f.copies = 1;
  f.stream = jpeg_maker::HandMadeProgressive(1, 10000, 3200, jpeg_maker::FineBandScript(1, 99),
                                             jpeg_maker::ScanData::kEndOfBand);
  return Save(dir + "/tiff_shared_10000x9600_jpeg_99scans.tif", tiff_maker::SharedStripTiff(f));
}

// G3 fax pictures 8 pixels wide in one strip whose every row is only an
// end-of-line code (the decoder warns once a row), beside the same white
// picture coded honestly.
bool MakeFaxTiffs(const std::string& dir) {
  for (uint32_t rows : {1000000u, 12500000u}) {
    const std::string size = "8x" + std::to_string(rows);
    if (!tiff_maker::WriteFaxRows(dir + "/tiff_fax_eol_" + size + ".tif", 8, rows, 0, true) ||
        !tiff_maker::WriteFaxRows(dir + "/tiff_fax_honest_" + size + ".tif", 8, rows, 0, false)) {
      return false;
    }
  }
  return true;
}

// Strips that point at a stretch of about 1 MB that begins with about 60 KB
// of codes that are slow to decode a byte (for Deflate, empty blocks of
// dynamic codes, each with its own code tables; for the others their
// lead-ins above), then the rows, then padding: gray 100 x 256 and
// 10,000 x 10,000, a row a strip (JPEG: 8 rows). The strips all point at
// one stretch, alternate between two or three, point at one with ever fewer
// bytes, (Deflate and LZW) store their rows with horizontal prediction, or
// point in turn at nine stretches of 1/9 MB (more than the reader keeps);
// beside each size and coder, the picture stored honestly.
bool MakeCostlyLeadInTiffs(const std::string& dir) {
  struct Size {
    const char* name;
    uint32_t width, height;
  } sizes[] = {{"100x256", 100, 256}, {"10000x10000", 10000, 10000}};
  struct Coder {
    const char* name;
    uint16_t compression;
    uint32_t perStrip;
  } coders[] = {{"deflate", COMPRESSION_ADOBE_DEFLATE, 1},
                {"lzw", COMPRESSION_LZW, 1},
                {"packbits", COMPRESSION_PACKBITS, 1},
                {"jpeg", COMPRESSION_JPEG, 8}};
  struct Variant {
    const char* name;
    uint32_t copies;
    uint32_t countDrop;
    uint16_t predictor;
  } variants[] = {{"shared", 1, 0, 1}, {"alternating2", 2, 0, 1}, {"alternating3", 3, 0, 1},
                  {"descending", 1, 1, 1}, {"predictor2", 1, 0, 2}, {"cycling9", 9, 0, 1}};
  for (const Size& z : sizes) {
    for (const Coder& c : coders) {
      const std::string tail = std::string(z.name) + "_" + c.name + ".tif";
      if (!WriteTiff(dir + "/tiff_costly_honest_" + tail, z.width, z.height, 1, c.compression, c.perStrip, false)) {
        return false;
      }
      for (const Variant& v : variants) {
        if (v.predictor != 1 && c.compression != COMPRESSION_ADOBE_DEFLATE && c.compression != COMPRESSION_LZW) continue;
        tiff_maker::SharedStrips f;
        f.width = z.width;
        f.height = z.height;
        f.rowsPerStrip = c.perStrip;
        f.compression = c.compression;
        f.leadIn = 60000;
        f.dynamicBlocks = true;
        f.copies = v.copies;
        f.region = (std::size_t{1} << 20) / v.copies;
        f.countDrop = v.countDrop;
        f.predictor = v.predictor;
        if (!Save(dir + "/tiff_costly_" + v.name + "_" + tail, tiff_maker::SharedStripTiff(f))) return false;
      }
    }
  }
  return true;
}

bool MakeTiffs(const std::string& dir) {
  return MakeSharedStripTiffs(dir) && MakeLeadInTiffs(dir) && MakeFaxTiffs(dir) && MakeCostlyLeadInTiffs(dir) && WriteTiff(dir + "/tiff_narrow_1x99000000_deflate.tif", 1, 99000000, 1, COMPRESSION_ADOBE_DEFLATE,
                   99000000, false) &&
         WriteTiff(dir + "/tiff_square_9950x9950_gray_deflate.tif", 9950, 9950, 1, COMPRESSION_ADOBE_DEFLATE, 9950,
                   false) &&
         WriteTiff(dir + "/tiff_rgb_10000x10000_photo_lzw.tif", 10000, 10000, 3, COMPRESSION_LZW, 0, true) &&
         WriteTiff(dir + "/tiff_rgb_10000x10000_flat_none.tif", 10000, 10000, 3, COMPRESSION_NONE, 0, false) &&
         WriteTiff(dir + "/tiff_narrow_48x2000000_lzw_onestrip.tif", 48, 2000000, 1, COMPRESSION_LZW, 2000000,
                   false) &&
         WriteTiff(dir + "/tiff_narrow_48x2000000_lzw.tif", 48, 2000000, 1, COMPRESSION_LZW, 0, false) &&
         WriteTiff(dir + "/tiff_narrow_16x6000000_deflate.tif", 16, 6000000, 1, COMPRESSION_ADOBE_DEFLATE, 6000000,
                   false) &&
         WriteTiff(dir + "/tiff_square_9800x9800_gray_lzw.tif", 9800, 9800, 1, COMPRESSION_LZW, 0, false);
}

// ---- BMP ----

// A run-length BMP (8 or 4 bits) of a 16-entry palette whose stream is
// `stream`.
Bytes RleBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& stream) {
  const uint32_t offset = 14 + 40 + 16 * 4;
  Bytes b = {'B', 'M'};
  auto put16 = [&b](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&put16](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put32(offset + static_cast<uint32_t>(stream.size()));
  put32(0);
  put32(offset);
  put32(40);
  put32(static_cast<uint32_t>(width));
  put32(static_cast<uint32_t>(height));
  put16(1);
  put16(bits);
  put32(bits == 8 ? 1 : 2);  // run-length coded, 8 or 4 bits
  put32(0);
  put32(2835);
  put32(2835);
  put32(16);
  put32(0);
  for (uint32_t i = 0; i < 16; ++i) put32(i * 0x010101u);
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// Runs of 255 pixels that all fall past the end of a one-pixel row, beside
// a file of as many bytes whose every run makes a pixel (one per row of a
// picture one pixel wide): the first must cost no more than the second.
bool MakeBmps(const std::string& dir) {
  constexpr int kRuns = 500000;
  for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
    const uint8_t value = bits == 8 ? 5 : 0x55;
    Bytes past, real;
    for (int i = 0; i < kRuns; ++i) {
      for (uint8_t v : {uint8_t{255}, value, uint8_t{255}, value}) past.push_back(v);
      for (uint8_t v : {uint8_t{1}, value, uint8_t{0}, uint8_t{0}}) real.push_back(v);
    }
    for (Bytes* stream : {&past, &real}) {
      stream->push_back(0);
      stream->push_back(1);
    }
    const std::string rle = "/bmp_rle" + std::to_string(bits);
    if (!Save(dir + rle + "_runs_past_the_row_end_1x1.bmp", RleBmp(1, 1, bits, past)) ||
        !Save(dir + rle + "_runs_1x500000.bmp", RleBmp(1, kRuns, bits, real))) {
      return false;
    }
  }
  return true;
}

// ---- PNG ----

bool WritePng(const std::string& path, uint32_t width, uint32_t height, int colorType, bool interlaced,
              int idatSize) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  if (idatSize > 0) png_set_compression_buffer_size(png, static_cast<std::size_t>(idatSize));
  png_set_IHDR(png, info, width, height, 8, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  Bytes row(png_get_rowbytes(png, info), 90);
  for (int p = 0; p < passes; ++p) {
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Big-endian 32 bits.
void Put32(Bytes* b, uint32_t v) {
  b->insert(b->end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                       static_cast<uint8_t>(v)});
}

void Chunk(Bytes* f, const char* type, const Bytes& body) {
  Put32(f, static_cast<uint32_t>(body.size()));
  const std::size_t at = f->size();
  f->insert(f->end(), type, type + 4);
  f->insert(f->end(), body.begin(), body.end());
  Put32(f, static_cast<uint32_t>(crc32(0, f->data() + at, static_cast<uInt>(body.size() + 4))));
}

Bytes Deflated(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// A 1 x 1 gray PNG before whose IDAT come `count` chunks of `type` (zTXt or
// iCCP) each inflating to `inflated` bytes.
Bytes PngWithTextBombs(const char* type, int count, std::size_t inflated) {
  Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32(&ihdr, 1);
  Put32(&ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  Chunk(&f, "IHDR", ihdr);
  const Bytes packed = Deflated(Bytes(inflated, 'a'));
  for (int i = 0; i < count; ++i) {
    Bytes body = {'k', static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>('a' + i / 26 % 26), 0, 0};
    body.insert(body.end(), packed.begin(), packed.end());
    Chunk(&f, type, body);
  }
  Chunk(&f, "IDAT", Deflated(Bytes{0, 90}));
  Chunk(&f, "IEND", {});
  return f;
}

bool MakePngs(const std::string& dir) {
  return WritePng(dir + "/png_flat_rgba_10000x10000.png", 10000, 10000, PNG_COLOR_TYPE_RGBA, false, 0) &&
         WritePng(dir + "/png_flat_rgba_10000x10000_interlaced.png", 10000, 10000, PNG_COLOR_TYPE_RGBA, true, 0) &&
         WritePng(dir + "/png_flat_rgb_10000x10000.png", 10000, 10000, PNG_COLOR_TYPE_RGB, false, 0) &&
         WritePng(dir + "/png_gray_1x1000000.png", 1, 1000000, PNG_COLOR_TYPE_GRAY, false, 0) &&
         WritePng(dir + "/png_gray_100x1000000.png", 100, 1000000, PNG_COLOR_TYPE_GRAY, false, 0) &&
         WritePng(dir + "/png_gray_10000x10000.png", 10000, 10000, PNG_COLOR_TYPE_GRAY, false, 0) &&
         WritePng(dir + "/png_flat_rgb_10000x10000_idat6.png", 10000, 10000, PNG_COLOR_TYPE_RGB, false, 6) &&
         Save(dir + "/png_ztxt_1000x8mb.png", PngWithTextBombs("zTXt", 1000, 7900000)) &&
         Save(dir + "/png_iccp_8mb.png", PngWithTextBombs("iCCP", 1, 7900000)) &&
         Save(dir + "/png_iccp_2x8mb.png", PngWithTextBombs("iCCP", 2, 7900000));
}

// ---- measuring ----

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::strtoll(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

int ReadOnce(const std::string& path, const std::string& how) {
  malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long long before = StatusKilobytes("VmRSS");
  const uint64_t readBefore = codec::TiffBytesReadOnThisThread();
  const uint64_t decodedBefore = codec::TiffDecoderBytesOnThisThread();
  const double start = CpuSeconds();
  int result = 0;
  if (how == "whole") {
    int w = 0, h = 0;
    uint16_t ch = 0;
    ImageReadFailure why = IMAGE_READ_OK;
    uint8_t* p = ReadImageFileEx(path.c_str(), &w, &h, &ch, &why);
    result = p != nullptr ? 0 : static_cast<int>(why);
    std::free(p);
  } else if (how == "split") {
    // The pages go to a private folder of their own, removed afterwards.
    char folder[] = "/tmp/hostile_split_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    result = SplitTiffPages(path.c_str(), (std::string(folder) + "/p").c_str());
    std::filesystem::remove_all(folder);
  } else {
    editor::PictureSymbol symbol;
    result = static_cast<int>(how == "symbol" ? editor::MakePictureSymbol(path, &symbol)
                                              : editor::MakePictureSymbolWhole(path, &symbol));
  }
  const double cpu = CpuSeconds() - start;
  const double read = static_cast<double>(codec::TiffBytesReadOnThisThread() - readBefore) / 1e6;
  const double decoded = static_cast<double>(codec::TiffDecoderBytesOnThisThread() - decodedBefore) / 1e6;
  const long long peak = StatusKilobytes("VmHWM");
  std::printf("%.3f %.1f %d %.1f %.1f\n", cpu, static_cast<double>(peak - before) / 1024.0, result, read, decoded);
  return 0;
}

void ReadFile(benchmark::State& state, const std::string& path, bool symbol) {
  for (auto _ : state) {
    if (symbol) {
      editor::PictureSymbol s;
      benchmark::DoNotOptimize(editor::MakePictureSymbol(path, &s));
    } else {
      int w = 0, h = 0;
      uint16_t ch = 0;
      ImageReadFailure why = IMAGE_READ_OK;
      std::free(ReadImageFileEx(path.c_str(), &w, &h, &ch, &why));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string make, makeTiff, makeFax, once, how = "whole", dir;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--make=", 0) == 0) make = a.substr(7);
    else if (a.rfind("--make-tiff=", 0) == 0) makeTiff = a.substr(12);
    else if (a.rfind("--make-fax=", 0) == 0) makeFax = a.substr(11);
    else if (a.rfind("--once=", 0) == 0) once = a.substr(7);
    else if (a.rfind("--path=", 0) == 0) how = a.substr(7);
    else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    else rest.push_back(argv[i]);
  }
  if (!make.empty()) {
    std::filesystem::create_directories(make);
    const bool ok = MakeJpegs(make) && MakeTiffs(make) && MakePngs(make) && MakeBmps(make);
    return ok ? 0 : 1;
  }
  if (!makeTiff.empty()) {
    std::filesystem::create_directories(makeTiff);
    return MakeTiffs(makeTiff) ? 0 : 1;
  }
  if (!makeFax.empty()) {
    std::filesystem::create_directories(makeFax);
    return MakeFaxTiffs(makeFax) ? 0 : 1;
  }
  if (!once.empty()) return ReadOnce(once, how);
  if (!dir.empty()) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string p = e.path().string();
      benchmark::RegisterBenchmark((e.path().filename().string() + "/whole").c_str(), ReadFile, p, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((e.path().filename().string() + "/symbol").c_str(), ReadFile, p, true)
          ->Unit(benchmark::kMillisecond);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
