// Hand-made multi-page TIFF documents whose pages point at values stored
// once: strip tables that every page's directory shares, and a colour map
// that every page's directory shares (as some writers store a document's
// one map). Each shape also comes stored honestly, every page with values of
// its own, as the twin it is measured against. Shared by the split tests,
// the split benchmark and the making of fuzz seeds. Little-endian classic
// TIFF, uncompressed strips.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace tiff_pages_maker {

using Bytes = std::vector<uint8_t>;

namespace detail {

inline void Put16(Bytes* f, uint32_t v) {
  f->push_back(static_cast<uint8_t>(v));
  f->push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes* f, uint32_t v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

// One directory entry; a SHORT of count 1 sits in the first two bytes of the
// value field.
inline void Entry(Bytes* f, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(f, tag);
  Put16(f, type);
  Put32(f, count);
  if (type == TIFF_SHORT && count == 1) {
    Put16(f, value);
    Put16(f, 0);
  } else {
    Put32(f, value);
  }
}

inline void Align(Bytes* f) {
  if (f->size() % 2 != 0) f->push_back(0);
}

}  // namespace detail

// A bilevel document of `pages` pages of 8 x `height` pixels, uncompressed, in
// strips of one row: one byte each (row r of page p holds r + p). With
// `shared`, every page's StripOffsets and StripByteCounts point at one pair
// of tables stored once (and so at the first page's strips); otherwise each
// page holds its strips and tables of its own.
inline Bytes StripTablePages(uint32_t pages, uint32_t height, bool shared) {
  using detail::Entry;
  using detail::Put32;
  Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t stored = shared ? 1 : pages;
  std::vector<uint32_t> offsetsAt(stored), countsAt(stored);
  for (uint32_t p = 0; p < stored; ++p) {
    const auto stripsAt = static_cast<uint32_t>(f.size());
    for (uint32_t r = 0; r < height; ++r) f.push_back(static_cast<uint8_t>(r + p));
    detail::Align(&f);
    offsetsAt[p] = static_cast<uint32_t>(f.size());
    for (uint32_t r = 0; r < height; ++r) Put32(&f, stripsAt + r);
    countsAt[p] = static_cast<uint32_t>(f.size());
    for (uint32_t r = 0; r < height; ++r) Put32(&f, 1);
  }
  constexpr uint16_t kEntries = 11;
  size_t nextAt = 4;
  for (uint32_t p = 0; p < pages; ++p) {
    const auto at = static_cast<uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) f[nextAt + i] = static_cast<uint8_t>(at >> (8 * i));
    detail::Put16(&f, kEntries);
    const uint32_t own = shared ? 0 : p;
    Entry(&f, TIFFTAG_SUBFILETYPE, TIFF_LONG, 1, FILETYPE_PAGE);
    Entry(&f, TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 8);
    Entry(&f, TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
    Entry(&f, TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 1);
    Entry(&f, TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    Entry(&f, TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISWHITE);
    Entry(&f, TIFFTAG_STRIPOFFSETS, TIFF_LONG, height, offsetsAt[own]);
    Entry(&f, TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    Entry(&f, TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 1);
    Entry(&f, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, height, countsAt[own]);
    Entry(&f, TIFFTAG_PAGENUMBER, TIFF_SHORT, 2, p | pages << 16);
    nextAt = f.size();
    Put32(&f, 0);
  }
  return f;
}

// The colour map of `bits` bits that the palette documents below hold:
// red, green and blue of entry i, as libtiff hands them out.
inline std::vector<uint16_t> PaletteMap(uint16_t bits) {
  const uint32_t n = 1u << bits;
  std::vector<uint16_t> map(3 * n);
  for (uint32_t i = 0; i < n; ++i) {
    map[i] = static_cast<uint16_t>(i * 0x0101 * (bits == 16 ? 1 : 256 / n));
    map[n + i] = static_cast<uint16_t>(0xFFFF - map[i]);
    map[2 * n + i] = static_cast<uint16_t>(i * 40503u);
  }
  return map;
}

// A palette document of `pages` pages of `side` x `side` pixels of `bits`
// bits (8 or 16), uncompressed, one strip a page; pixel (x, y) of page p is
// index (x + 3y + p) mod 2^bits. With `shared`, every page's ColorMap points
// at one map stored once; otherwise each page holds a copy of its own.
inline Bytes PalettePages(uint32_t pages, uint32_t side, uint16_t bits, bool shared) {
  using detail::Entry;
  using detail::Put16;
  using detail::Put32;
  Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const std::vector<uint16_t> map = PaletteMap(bits);
  const uint32_t mask = bits == 16 ? 0xFFFFu : 0xFFu;
  std::vector<uint32_t> mapAt;
  for (uint32_t p = 0; p < (shared ? 1 : pages); ++p) {
    mapAt.push_back(static_cast<uint32_t>(f.size()));
    for (uint16_t v : map) Put16(&f, v);
  }
  std::vector<uint32_t> stripAt;
  for (uint32_t p = 0; p < pages; ++p) {
    stripAt.push_back(static_cast<uint32_t>(f.size()));
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        const uint32_t index = (x + 3 * y + p) & mask;
        if (bits == 16) {
          Put16(&f, index);
        } else {
          f.push_back(static_cast<uint8_t>(index));
        }
      }
    }
    detail::Align(&f);
  }
  const uint32_t stripBytes = side * side * (bits / 8);
  constexpr uint16_t kEntries = 12;
  size_t nextAt = 4;
  for (uint32_t p = 0; p < pages; ++p) {
    const auto at = static_cast<uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) f[nextAt + i] = static_cast<uint8_t>(at >> (8 * i));
    Put16(&f, kEntries);
    Entry(&f, TIFFTAG_SUBFILETYPE, TIFF_LONG, 1, FILETYPE_PAGE);
    Entry(&f, TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, side);
    Entry(&f, TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, side);
    Entry(&f, TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, bits);
    Entry(&f, TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    Entry(&f, TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_PALETTE);
    Entry(&f, TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, stripAt[p]);
    Entry(&f, TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    Entry(&f, TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, side);
    Entry(&f, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, stripBytes);
    Entry(&f, TIFFTAG_PAGENUMBER, TIFF_SHORT, 2, p | pages << 16);
    Entry(&f, TIFFTAG_COLORMAP, TIFF_SHORT, static_cast<uint32_t>(map.size()), mapAt[shared ? 0 : p]);
    nextAt = f.size();
    Put32(&f, 0);
  }
  return f;
}

}  // namespace tiff_pages_maker
