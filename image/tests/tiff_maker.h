// Hand-made TIFF files whose strips all point at one stretch of the file, as
// blank fax pages do and as a hostile file may: every strip holds the same
// rows, stored once, optionally followed by padding that no decoder reads but
// that each strip's byte count takes in, or preceded by a lead-in of codes
// that the decoder must work through before the rows (the same stretch then
// costs its whole size for every strip); optionally several pages of one
// document, all pointing at that stretch. Shared by the image tests, the
// hostile-read benchmark and the making of fuzz seeds. Little-endian classic
// TIFF, 8-bit gray (or RGB).
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/tests/jpeg_maker.h"

namespace tiff_maker {

using Bytes = std::vector<uint8_t>;

namespace detail {

// Codes of `bits` bits, most significant bit first, as LZW strips hold them.
class CodeWriter {
 public:
  void Put(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | (code >> i & 1u);
      if (++count_ == 8) {
        out.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  Bytes Finish() {
    while (count_ != 0) Put(0, 1);
    return out;
  }
  Bytes out;

 private:
  uint32_t acc_ = 0;
  int count_ = 0;
};

constexpr uint32_t kLzwClear = 256, kLzwEnd = 257;

// An LZW stream of the bytes as literal codes only: a Clear code before every
// 250 of them keeps the table, and so the codes, at 9 bits. `clears` Clear
// codes come first.
inline Bytes LiteralLzw(const Bytes& raw, size_t clears) {
  CodeWriter w;
  for (size_t i = 0; i < clears; ++i) w.Put(kLzwClear, 9);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i % 250 == 0) w.Put(kLzwClear, 9);
    w.Put(raw[i], 9);
  }
  w.Put(kLzwEnd, 9);
  return w.Finish();
}

// Bits as deflate data holds them: least significant first.
class DeflateBitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) PutBit(value >> i & 1u);
  }
  // A Huffman code of `length` bits: most significant bit first.
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit(code >> i & 1u);
  }
  bool Aligned() const { return count_ == 0; }
  Bytes out;

 private:
  void PutBit(uint32_t bit) {
    acc_ |= bit << count_;
    if (++count_ == 8) {
      out.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      count_ = 0;
    }
  }
  uint32_t acc_ = 0;
  int count_ = 0;
};

// The canonical Huffman codes of these code lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + static_cast<uint32_t>(counts[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// Empty deflate blocks of dynamic codes, each with code tables of its own,
// as many as fit in `bytes`, then an empty stored block that ends them on a
// byte. Each block is about 22 bytes, but its literal and length code has
// codes of every length up to 15 bits (the end of block one of 15), which a
// decoder must build its lookup tables for, block after block.
inline Bytes EmptyDynamicBlocks(size_t bytes) {
  // Literals 0..13 of 1..14 bits, literal 14 and the end of block of 15
  // (a complete code); one distance code of one bit; every code length
  // symbol used (1..15 and 18, the run of zeros) of four bits.
  std::vector<int> lit(257, 0), cl(19, 0);
  for (int i = 0; i < 15; ++i) lit[static_cast<size_t>(i)] = i < 14 ? i + 1 : 15;
  lit[256] = 15;
  for (int i = 1; i <= 15; ++i) cl[static_cast<size_t>(i)] = 4;
  cl[18] = 4;
  const std::vector<uint32_t> litCodes = CanonicalCodes(lit), clCodes = CanonicalCodes(cl);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  DeflateBitWriter w;
  auto length = [&](int l) { w.PutCode(clCodes[static_cast<size_t>(l)], cl[static_cast<size_t>(l)]); };
  auto zeros = [&](uint32_t n) {  // 11..138 zeros
    w.PutCode(clCodes[18], cl[18]);
    w.Put(n - 11, 7);
  };
  while (w.out.size() + 64 < bytes) {
    w.Put(0, 1);  // not the last block
    w.Put(2, 2);  // dynamic codes
    w.Put(257 - 257, 5);
    w.Put(1 - 1, 5);
    w.Put(19 - 4, 4);
    for (int i : order) w.Put(static_cast<uint32_t>(cl[static_cast<size_t>(i)]), 3);
    for (int i = 0; i < 15; ++i) length(lit[static_cast<size_t>(i)]);
    zeros(138);  // literals 15..152
    zeros(103);  // literals 153..255
    length(lit[256]);
    length(1);  // the one distance code
    w.PutCode(litCodes[256], lit[256]);  // end of block
  }
  w.Put(0, 1);  // an empty stored block, not the last
  w.Put(0, 2);
  while (!w.Aligned()) w.Put(0, 1);
  w.out.insert(w.out.end(), {0x00, 0x00, 0xFF, 0xFF});
  return w.out;
}

// Empty deflate blocks before the rows.
enum class EmptyBlocks { kStored, kFixed, kDynamic };

// A zlib stream of the bytes whose deflate data begins with about `leadIn`
// bytes of empty blocks: stored ones (five bytes each), groups of four of
// the fixed codes (ten bits each: not last, fixed, end of block), or ones
// of dynamic codes with tables of their own.
inline Bytes DeflateAfterEmptyBlocks(const Bytes& raw, size_t leadIn, EmptyBlocks kind) {
  Bytes out = {0x78, 0x01};
  if (kind == EmptyBlocks::kDynamic) {
    const Bytes blocks = EmptyDynamicBlocks(leadIn);
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  for (size_t i = 0; kind != EmptyBlocks::kDynamic && i < leadIn / 5; ++i) {
    if (kind == EmptyBlocks::kFixed) {
      out.insert(out.end(), {0x02, 0x08, 0x20, 0x80, 0x00});
    } else {
      out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    }
  }
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes body(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = body.data();
  z.avail_out = static_cast<uInt>(body.size());
  deflate(&z, Z_FINISH);
  body.resize(z.total_out);
  deflateEnd(&z);
  out.insert(out.end(), body.begin(), body.end());
  const uLong sum = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sum >> shift));
  return out;
}

// A baseline JPEG stream of the gray rows, its tables within it, with
// `comments` empty comment segments (four bytes each) after its start marker.
inline Bytes JpegAfterComments(const Bytes& raw, uint32_t width, uint32_t rows, size_t comments) {
  jpeg_compress_struct c;
  jpeg_maker::Error err;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_maker::ErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = width;
  c.image_height = rows;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(raw.data()) + static_cast<size_t>(c.next_scanline) * width;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out = {0xFF, 0xD8};
  for (size_t i = 0; i < comments; ++i) out.insert(out.end(), {0xFF, 0xFE, 0x00, 0x02});
  out.insert(out.end(), mem + 2, mem + size);
  free(mem);
  return out;
}

}  // namespace detail

// `rows` rows of `width` samples of `value`, compressed as the file says:
// Deflate, PackBits, LZW (literal codes) or JPEG (baseline, its own tables),
// anything else stored as is (uncompressed). A lead-in of about `leadIn`
// bytes that the decoder must work through before the rows comes first:
// PackBits no-op bytes (0x80), empty Deflate stored blocks, LZW Clear codes,
// empty JPEG comment segments after the start marker. A Deflate lead-in may
// hold empty blocks of the fixed or dynamic codes in place of stored ones.
// With `differenced`, each row's samples after its first are stored as their
// difference from the one before (horizontal prediction: zeros), for rows of
// `samples` samples a pixel.
inline Bytes CompressedRows(uint32_t width, uint32_t rows, uint16_t compression, uint8_t value, size_t leadIn = 0,
                            detail::EmptyBlocks blocks = detail::EmptyBlocks::kStored, bool differenced = false,
                            uint32_t samples = 1) {
  Bytes raw(static_cast<size_t>(width) * rows, value);
  if (differenced) {
    for (size_t i = 0; i < raw.size(); ++i) {
      if (i % width >= samples) raw[i] = 0;
    }
  }
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) {
    if (leadIn > 0) return detail::DeflateAfterEmptyBlocks(raw, leadIn, blocks);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
  }
  if (compression == COMPRESSION_PACKBITS) {
    Bytes out(leadIn, 0x80);
    // Runs of at most 128 within each row (a run never crosses a row).
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t left = width; left > 0;) {
        const uint32_t n = left < 128 ? left : 128;
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(n))));
        out.push_back(value);
        left -= n;
      }
    }
    return out;
  }
  if (compression == COMPRESSION_LZW) return detail::LiteralLzw(raw, leadIn * 8 / 9);
  if (compression == COMPRESSION_JPEG) return detail::JpegAfterComments(raw, width, rows, leadIn / 4);
  return raw;  // COMPRESSION_NONE
}

// The tags of a picture of one sample per pixel that libtiff writes: its
// size, bits, photometric interpretation and compression, samples stored
// together.
inline void SetGrayTags(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits, uint16_t photometric,
                        uint16_t compression) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

struct SharedStrips {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowsPerStrip = 1;
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  // 3: RGB, every sample `value` (not for JPEG).
  uint16_t samples = 1;
  // Bytes every strip's count takes in: the stored rows, then zeros up to
  // this size (no padding when it is smaller than the stored rows).
  size_t region = 0;
  uint8_t value = 90;
  // The region stored this many times one after another; strip i points at
  // copy i % copies.
  uint32_t copies = 1;
  // Copy c holds rows of value + c * copyStep (copies of one size: give them
  // a region larger than their streams).
  uint8_t copyStep = 0;
  // Bytes of codes before the rows (see CompressedRows).
  size_t leadIn = 0;
  // A Deflate lead-in of empty blocks of the fixed codes, not stored ones.
  bool fixedBlocks = false;
  // A Deflate lead-in of empty blocks of dynamic codes, each with its own
  // code tables.
  bool dynamicBlocks = false;
  // 2: rows stored with horizontal prediction (Deflate, LZW).
  uint16_t predictor = 1;
  // Strip i's byte count is this many bytes a strip fewer than the region's,
  // down to the stored rows (ever fewer bytes at one place).
  uint32_t countDrop = 0;
  // When not empty, the bytes every strip holds in place of the rows (a JPEG
  // stream of our own, say).
  Bytes stream;
  // When not empty, the JPEGTABLES field: tables shared by every strip.
  Bytes jpegTables;
  // 0: one picture. More: that many directories, each marked as a page of a
  // document, each with strip arrays of its own pointing at the same region.
  uint32_t pages = 0;
};

// The file: header, directory, the two strip arrays, then the region(s).
inline Bytes SharedStripTiff(const SharedStrips& s) {
  const detail::EmptyBlocks blocks = s.dynamicBlocks ? detail::EmptyBlocks::kDynamic
                                     : s.fixedBlocks   ? detail::EmptyBlocks::kFixed
                                                       : detail::EmptyBlocks::kStored;
  const uint32_t copies = s.copies < 1 ? 1 : s.copies;
  std::vector<Bytes> regions(copies);
  for (uint32_t c = 0; c < copies; ++c) {
    regions[c] = s.stream.empty()
                     ? CompressedRows(s.width * s.samples, s.rowsPerStrip, s.compression,
                                      static_cast<uint8_t>(s.value + c * s.copyStep), s.leadIn, blocks,
                                      s.predictor == 2, s.samples)
                     : s.stream;
  }
  Bytes& data = regions[0];
  const size_t stored = data.size();
  for (Bytes& r : regions) {
    if (s.fillOrder == FILLORDER_LSB2MSB) {
      for (uint8_t& b : r) {
        uint8_t t = 0;
        for (int i = 0; i < 8; ++i) t = static_cast<uint8_t>(t | (((b >> i) & 1) << (7 - i)));
        b = t;
      }
    }
    if (r.size() < s.region) r.resize(s.region, 0);
  }
  const uint32_t strips = (s.height + s.rowsPerStrip - 1) / s.rowsPerStrip;
  const bool pages = s.pages > 0;
  const uint32_t directories = pages ? s.pages : 1;
  const bool predicted = s.predictor != 1;
  const int entries = 11 + (pages ? 1 : 0) + (s.jpegTables.empty() ? 0 : 1) + (predicted ? 1 : 0);
  // Each directory: its entries, the next offset, then the two strip arrays
  // (left as zeros for a single strip, whose entries hold the values). The
  // tables, when there are any, follow the directories, then the region(s).
  const uint32_t block = 2 + entries * 12 + 4 + 8 * strips;
  const uint32_t tablesAt = 8 + directories * block;
  const uint32_t regionAt = tablesAt + static_cast<uint32_t>(s.jpegTables.size());
  Bytes f;
  auto put16 = [&](uint32_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    if (type == TIFF_SHORT && count == 1) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  f.insert(f.end(), {'I', 'I', 42, 0});
  put32(8);
  for (uint32_t d = 0; d < directories; ++d) {
    const uint32_t ifd = 8 + d * block;
    const uint32_t offsetsAt = ifd + 2 + entries * 12 + 4;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    put16(entries);
    if (pages) entry(TIFFTAG_SUBFILETYPE, TIFF_LONG, 1, FILETYPE_PAGE);
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, s.width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, s.height);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, s.compression);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, s.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_FILLORDER, TIFF_SHORT, 1, s.fillOrder);
    // A single strip keeps its offset and count in the entry itself.
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? regionAt : offsetsAt);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, s.samples);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, s.rowsPerStrip);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips,
          strips == 1 ? static_cast<uint32_t>(data.size()) : countsAt);
    entry(TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
    if (predicted) entry(TIFFTAG_PREDICTOR, TIFF_SHORT, 1, s.predictor);
    if (!s.jpegTables.empty()) {
      entry(TIFFTAG_JPEGTABLES, TIFF_UNDEFINED, static_cast<uint32_t>(s.jpegTables.size()), tablesAt);
    }
    put32(d + 1 < directories ? ifd + block : 0);
    if (strips > 1) {
      for (uint32_t i = 0; i < strips; ++i) put32(regionAt + static_cast<uint32_t>(data.size()) * (i % copies));
      for (uint32_t i = 0; i < strips; ++i) {
        const uint64_t drop = uint64_t{s.countDrop} * i;
        put32(static_cast<uint32_t>(data.size() - stored > drop ? data.size() - drop : stored));
      }
    } else {
      f.resize(ifd + block, 0);
    }
  }
  f.insert(f.end(), s.jpegTables.begin(), s.jpegTables.end());
  for (const Bytes& r : regions) f.insert(f.end(), r.begin(), r.end());
  return f;
}

// A bilevel picture (WhiteIsZero), all white, in one-dimensional G3 fax
// strips of `rowsPerStrip` rows (0: one strip). Honest: coded by the library,
// each row an end-of-line code and its run. Otherwise every row is only an
// end-of-line code (twelve bits), which the decoder takes as a row that
// ends before its first pixel, and warns about once a row. False when the
// file cannot be written.
inline bool WriteFaxRows(const std::string& path, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                         bool eolOnly) {
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  SetGrayTags(tif, width, height, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t{0});
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const size_t rowBytes = (width + 7) / 8;
  bool ok = true;
  for (uint32_t first = 0, strip = 0; ok && first < height; first += rowsPerStrip, ++strip) {
    const uint32_t rows = height - first < rowsPerStrip ? height - first : rowsPerStrip;
    if (eolOnly) {
      detail::CodeWriter w;
      for (uint32_t r = 0; r < rows; ++r) w.Put(1, 12);
      Bytes eols = w.Finish();
      ok = TIFFWriteRawStrip(tif, strip, eols.data(), static_cast<tmsize_t>(eols.size())) >= 0;
    } else {
      Bytes white(rowBytes * rows, 0);
      ok = TIFFWriteEncodedStrip(tif, strip, white.data(), static_cast<tmsize_t>(white.size())) >= 0;
    }
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace tiff_maker
