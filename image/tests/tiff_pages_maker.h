// Hand-made multi-page TIFF documents whose pages point at values stored
// once: strip tables that every page's directory shares, a colour map that
// every page's directory shares (as some writers store a document's one
// map), texts that every page shares. Each shape also comes stored honestly, every page with values of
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

// Numbers in the document's byte order.
struct Writer {
  Bytes f;
  bool bigEndian = false;

  void Put16(uint32_t v) {
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    f.push_back(bigEndian ? hi : lo);
    f.push_back(bigEndian ? lo : hi);
  }
  void Put32(uint32_t v) {
    Put16(bigEndian ? v >> 16 : v & 0xFFFF);
    Put16(bigEndian ? v & 0xFFFF : v >> 16);
  }
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (bigEndian ? 3 - i : i)));
  }
  // The header, its directory offset left for Set32 at 4.
  void Header() {
    f = bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 0} : Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
  }
  // One directory entry; SHORTs that fit sit at the start of the value field.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(tag);
    Put16(type);
    Put32(count);
    if (type == TIFF_SHORT && count == 1) {
      Put16(value);
      Put16(0);
    } else if (type == TIFF_SHORT && count == 2) {
      Put16(value & 0xFFFF);
      Put16(value >> 16);
    } else {
      Put32(value);
    }
  }
  void Align() {
    if (f.size() % 2 != 0) f.push_back(0);
  }
  uint32_t Here() const { return static_cast<uint32_t>(f.size()); }
};

}  // namespace detail

// A bilevel document of `pages` pages of 8 x `height` pixels, uncompressed, in
// strips of one row: one byte each (row r of page p holds r + p). With
// `shared`, every page's StripOffsets and StripByteCounts point at one pair
// of tables stored once (and so at the first page's strips); otherwise each
// page holds its strips and tables of its own. Big-endian on request.
inline Bytes StripTablePages(uint32_t pages, uint32_t height, bool shared, bool bigEndian = false) {
  detail::Writer w;
  w.bigEndian = bigEndian;
  w.Header();
  const uint32_t stored = shared ? 1 : pages;
  std::vector<uint32_t> offsetsAt(stored), countsAt(stored);
  for (uint32_t p = 0; p < stored; ++p) {
    const uint32_t stripsAt = w.Here();
    for (uint32_t r = 0; r < height; ++r) w.f.push_back(static_cast<uint8_t>(r + p));
    w.Align();
    offsetsAt[p] = w.Here();
    for (uint32_t r = 0; r < height; ++r) w.Put32(stripsAt + r);
    countsAt[p] = w.Here();
    for (uint32_t r = 0; r < height; ++r) w.Put32(1);
  }
  constexpr uint16_t kEntries = 11;
  size_t nextAt = 4;
  for (uint32_t p = 0; p < pages; ++p) {
    w.Set32(nextAt, w.Here());
    w.Put16(kEntries);
    const uint32_t own = shared ? 0 : p;
    w.Entry(TIFFTAG_SUBFILETYPE, TIFF_LONG, 1, FILETYPE_PAGE);
    w.Entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 8);
    w.Entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
    w.Entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 1);
    w.Entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    w.Entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_MINISWHITE);
    w.Entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, height, offsetsAt[own]);
    w.Entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    w.Entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 1);
    w.Entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, height, countsAt[own]);
    w.Entry(TIFFTAG_PAGENUMBER, TIFF_SHORT, 2, p | pages << 16);
    nextAt = w.f.size();
    w.Put32(0);
  }
  return w.f;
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
  detail::Writer w;
  w.Header();
  const std::vector<uint16_t> map = PaletteMap(bits);
  const uint32_t mask = bits == 16 ? 0xFFFFu : 0xFFu;
  std::vector<uint32_t> mapAt;
  for (uint32_t p = 0; p < (shared ? 1 : pages); ++p) {
    mapAt.push_back(w.Here());
    for (uint16_t v : map) w.Put16(v);
  }
  std::vector<uint32_t> stripAt;
  for (uint32_t p = 0; p < pages; ++p) {
    stripAt.push_back(w.Here());
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        const uint32_t index = (x + 3 * y + p) & mask;
        if (bits == 16) {
          w.Put16(index);
        } else {
          w.f.push_back(static_cast<uint8_t>(index));
        }
      }
    }
    w.Align();
  }
  const uint32_t stripBytes = side * side * (bits / 8);
  constexpr uint16_t kEntries = 12;
  size_t nextAt = 4;
  for (uint32_t p = 0; p < pages; ++p) {
    w.Set32(nextAt, w.Here());
    w.Put16(kEntries);
    w.Entry(TIFFTAG_SUBFILETYPE, TIFF_LONG, 1, FILETYPE_PAGE);
    w.Entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, side);
    w.Entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, side);
    w.Entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, bits);
    w.Entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    w.Entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_PALETTE);
    w.Entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, stripAt[p]);
    w.Entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 1);
    w.Entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, side);
    w.Entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, stripBytes);
    w.Entry(TIFFTAG_PAGENUMBER, TIFF_SHORT, 2, p | pages << 16);
    w.Entry(TIFFTAG_COLORMAP, TIFF_SHORT, static_cast<uint32_t>(map.size()), mapAt[shared ? 0 : p]);
    nextAt = w.f.size();
    w.Put32(0);
  }
  return w.f;
}

// A document of `pages` pages of 8 x 1 in a strip of one byte each (page p's
// byte is p), as the raw splitter takes them, each with a DocumentName and
// a DateTime of `text` bytes (the name all 'n', the date all 'd', each
// ending in a zero byte). With `shared`, every page's two entries point at
// one name and one date stored once; otherwise each page holds its own.
inline Bytes TextPages(uint32_t pages, uint32_t text, bool shared) {
  detail::Writer w;
  w.Header();
  const auto putText = [&w, text](char c) {
    const uint32_t at = w.Here();
    w.f.resize(w.f.size() + text, static_cast<uint8_t>(c));
    w.f.back() = 0;
    return at;
  };
  uint32_t nameAt = shared ? putText('n') : 0;
  uint32_t dateAt = shared ? putText('d') : 0;
  size_t nextAt = 4;
  for (uint32_t p = 0; p < pages; ++p) {
    if (!shared) {
      nameAt = putText('n');
      dateAt = putText('d');
    }
    const uint32_t stripAt = w.Here();
    w.f.push_back(static_cast<uint8_t>(p));
    w.Align();
    w.Set32(nextAt, w.Here());
    w.Put16(6);
    w.Entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 8);
    w.Entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, 1);
    w.Entry(TIFFTAG_DOCUMENTNAME, TIFF_ASCII, text, nameAt);
    w.Entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, stripAt);
    w.Entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 1);
    w.Entry(TIFFTAG_DATETIME, TIFF_ASCII, text, dateAt);
    nextAt = w.f.size();
    w.Put32(0);
  }
  return w.f;
}

}  // namespace tiff_pages_maker
