// Hand-made TIFF files whose strips all point at one stretch of the file, as
// blank fax pages do and as a hostile file may: every strip holds the same
// rows, stored once, optionally followed by padding that no decoder reads but
// that each strip's byte count takes in; optionally several pages of one
// document, all pointing at that stretch. Shared by the image tests, the
// hostile-read benchmark and the making of fuzz seeds. Little-endian classic
// TIFF, 8-bit gray.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace tiff_maker {

using Bytes = std::vector<uint8_t>;

// `rows` rows of `width` samples of `value`, compressed as the file says:
// Deflate or PackBits, anything else stored as is (uncompressed).
inline Bytes CompressedRows(uint32_t width, uint32_t rows, uint16_t compression, uint8_t value) {
  const Bytes raw(static_cast<size_t>(width) * rows, value);
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
  }
  if (compression == COMPRESSION_PACKBITS) {
    // Runs of at most 128 within each row (a run never crosses a row).
    Bytes out;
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
  // Bytes every strip's count takes in: the stored rows, then zeros up to
  // this size (no padding when it is smaller than the stored rows).
  size_t region = 0;
  uint8_t value = 90;
  // The region stored this many times one after another; strip i points at
  // copy i % copies.
  uint32_t copies = 1;
  // 0: one picture. More: that many directories, each marked as a page of a
  // document, each with strip arrays of its own pointing at the same region.
  uint32_t pages = 0;
};

// The file: header, directory, the two strip arrays, then the region(s).
inline Bytes SharedStripTiff(const SharedStrips& s) {
  Bytes data = CompressedRows(s.width, s.rowsPerStrip, s.compression, s.value);
  if (s.fillOrder == FILLORDER_LSB2MSB) {
    for (uint8_t& b : data) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
      b = r;
    }
  }
  if (data.size() < s.region) data.resize(s.region, 0);
  const uint32_t strips = (s.height + s.rowsPerStrip - 1) / s.rowsPerStrip;
  const bool pages = s.pages > 0;
  const uint32_t directories = pages ? s.pages : 1;
  const int entries = pages ? 12 : 11;
  // Each directory: its entries, the next offset, then the two strip arrays
  // (left as zeros for a single strip, whose entries hold the values).
  const uint32_t block = 2 + entries * 12 + 4 + 8 * strips;
  const uint32_t regionAt = 8 + directories * block;
  const uint32_t copies = s.copies < 1 ? 1 : s.copies;
  Bytes f = {'I', 'I', 42, 0};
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
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_FILLORDER, TIFF_SHORT, 1, s.fillOrder);
    // A single strip keeps its offset and count in the entry itself.
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, strips, strips == 1 ? regionAt : offsetsAt);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, s.rowsPerStrip);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, strips,
          strips == 1 ? static_cast<uint32_t>(data.size()) : countsAt);
    entry(TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
    put32(d + 1 < directories ? ifd + block : 0);
    if (strips > 1) {
      for (uint32_t i = 0; i < strips; ++i) put32(regionAt + static_cast<uint32_t>(data.size()) * (i % copies));
      for (uint32_t i = 0; i < strips; ++i) put32(static_cast<uint32_t>(data.size()));
    } else {
      f.resize(ifd + block, 0);
    }
  }
  for (uint32_t c = 0; c < copies; ++c) f.insert(f.end(), data.begin(), data.end());
  return f;
}

}  // namespace tiff_maker
