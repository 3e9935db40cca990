// JPEG files of chosen layouts for tests, written by libjpeg itself: the
// sampling factors of the first component (2 x 2 is 4:2:0, 2 x 1 4:2:2,
// 1 x 1 4:4:4, 4 x 1 4:1:1), gray, CMYK, progressive. A photo-like picture
// with fine detail in every channel, so that a wrongly upsampled or shifted
// column shows. And forged files: a tiny real JPEG whose frame header claims
// a huge picture, cut after its first scan header (a decompression bomb), and
// progressive files written byte by byte with scan scripts of our choosing.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpeg_maker {

struct Layout {
  int components = 3;  // 1 gray, 3 YCbCr, 4 CMYK
  int h_samp = 2;
  int v_samp = 2;
  bool progressive = false;
  int quality = 90;
  const std::vector<jpeg_scan_info>* scans = nullptr;  // a scan script of our own (progressive or not)
  bool arithmetic = false;
  int restartRows = 0;  // a restart marker every this many MCU rows
};

// width x height x channels samples: gradients, rings and grain.
inline std::vector<std::uint8_t> Photo(int width, int height, int channels) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * channels);
  std::uint32_t seed = 2463534242u;
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const int grain = static_cast<int>(seed & 31) - 16;
      for (int c = 0; c < channels; ++c) {
        const int ring = ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2)) / (97 + 31 * c);
        int v = (x * 200 / width) + (y * 55 / height) + (ring & 63) - 32 + grain + 20 * c;
        p[i++] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return p;
}

struct Error {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] inline void ErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); }

// Writes pixels (layout.components channels) as a JPEG file: true when written.
inline bool Write(const std::string& path, const std::uint8_t* pixels, int width, int height, const Layout& layout) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c;
  Error err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = layout.components;
  c.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, layout.quality, TRUE);
  if (layout.components == 3) {
    c.comp_info[0].h_samp_factor = layout.h_samp;
    c.comp_info[0].v_samp_factor = layout.v_samp;
  }
  if (layout.progressive) jpeg_simple_progression(&c);
  if (layout.scans != nullptr) {
    c.scan_info = layout.scans->data();
    c.num_scans = static_cast<int>(layout.scans->size());
  }
  c.arith_code = layout.arithmetic ? TRUE : FALSE;
  c.restart_in_rows = layout.restartRows;
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * layout.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(pixels) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// A file of a few hundred bytes claiming width x height pixels of
// `components` components (1 gray, 3 YCbCr, 4 CMYK, any other count up to 10
// of no known colour space), all at full resolution, baseline or progressive:
// a real 16 x 16 picture encoded by libjpeg with the claimed size written
// into its frame header, cut right after its first scan header. Baseline
// files of more than four components take one scan per four. Empty when
// libjpeg refused.
inline std::vector<std::uint8_t> Forged(int components, bool progressive, std::uint16_t width,
                                        std::uint16_t height) {
  jpeg_compress_struct c;
  Error err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<jpeg_scan_info> scans;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : components == 4 ? JCS_CMYK : JCS_UNKNOWN;
  jpeg_set_defaults(&c);
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  if (progressive) {
    jpeg_simple_progression(&c);
  } else if (components > MAX_COMPS_IN_SCAN) {
    for (int first = 0; first < components; first += MAX_COMPS_IN_SCAN) {
      jpeg_scan_info s{};
      s.comps_in_scan = components - first < MAX_COMPS_IN_SCAN ? components - first : MAX_COMPS_IN_SCAN;
      for (int k = 0; k < s.comps_in_scan; ++k) s.component_index[k] = first + k;
      s.Ss = 0;
      s.Se = 63;
      scans.push_back(s);
    }
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  const std::vector<std::uint8_t> pixels = Photo(16, 16, components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) + c.next_scanline * 16 * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> file(out, out + outSize);
  std::free(out);
  // Frame header (SOF0 or SOF2): length, precision, height, width.
  std::size_t at = 2;
  bool framed = false;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const int code = file[at + 1];
    const std::size_t length = static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
    if (code == 0xC0 || code == 0xC2) {
      file[at + 5] = static_cast<std::uint8_t>(height >> 8);
      file[at + 6] = static_cast<std::uint8_t>(height);
      file[at + 7] = static_cast<std::uint8_t>(width >> 8);
      file[at + 8] = static_cast<std::uint8_t>(width);
      framed = true;
    }
    if (code == 0xDA) {
      file.resize(at + 2 + length);
      return framed ? file : std::vector<std::uint8_t>{};
    }
    at += 2 + length;
  }
  return {};
}


// ---- progressive files written byte by byte ----

// One scan of a progressive script: the components (frame indices), the
// spectral band Ss..Se and the successive approximation bits Ah, Al.
struct Scan {
  std::vector<int> components;
  int ss = 0;
  int se = 0;
  int ah = 0;
  int al = 0;
};

// What each scan of a hand-made file carries: nothing at all (the next marker
// follows its header at once; the library decodes zeros), or the shortest
// data that covers every block (a zero DC difference per block, end-of-band
// runs over the AC blocks): all coefficients zero either way.
enum class ScanData { kNone, kEndOfBand };

namespace detail {

// Entropy-coded bits, with a zero byte stuffed after each FF byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}
  void Put(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | (code >> i & 1u);
      if (++bits_ == 8) Byte();
    }
  }
  // Pads the last byte with one-bits.
  void Flush() {
    while (bits_ != 0) Put(1, 1);
  }

 private:
  void Byte() {
    out_->push_back(static_cast<std::uint8_t>(acc_));
    if (acc_ == 0xFF) out_->push_back(0);
    acc_ = 0;
    bits_ = 0;
  }
  std::vector<std::uint8_t>* out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

inline void Segment(std::vector<std::uint8_t>* f, int code, const std::vector<std::uint8_t>& body) {
  const std::size_t length = body.size() + 2;
  f->insert(f->end(), {0xFF, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(length >> 8),
                       static_cast<std::uint8_t>(length)});
  f->insert(f->end(), body.begin(), body.end());
}

}  // namespace detail

// A progressive file of 1 (gray) or 3 (YCbCr, 4:4:4) components claiming
// width x height, with the scans of `script` carrying `data`. The tables
// are the smallest that serve: every quantiser 1, a DC code for a zero
// difference, AC codes for the end-of-band runs.
inline std::vector<std::uint8_t> HandMadeProgressive(int components, std::uint16_t width, std::uint16_t height,
                                                     const std::vector<Scan>& script, ScanData data) {
  using detail::Segment;
  std::vector<std::uint8_t> f = {0xFF, 0xD8};
  std::vector<std::uint8_t> dqt(65, 1);
  dqt[0] = 0;
  Segment(&f, 0xDB, dqt);
  std::vector<std::uint8_t> sof = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(components)};
  for (int c = 0; c < components; ++c) sof.insert(sof.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
  Segment(&f, 0xC2, sof);
  // DC table 0: one code, '0', for a difference of category 0. AC table 0:
  // the end-of-band runs EOB0 .. EOB14 as the 4-bit codes 0 .. 14.
  std::vector<std::uint8_t> dht = {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                                   0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int r = 0; r < 15; ++r) dht.push_back(static_cast<std::uint8_t>(r << 4));
  Segment(&f, 0xC4, dht);
  const std::uint32_t blocks = ((width + 7u) / 8u) * ((height + 7u) / 8u);
  for (const Scan& s : script) {
    std::vector<std::uint8_t> sos = {static_cast<std::uint8_t>(s.components.size())};
    for (int c : s.components) sos.insert(sos.end(), {static_cast<std::uint8_t>(c + 1), 0x00});
    sos.insert(sos.end(), {static_cast<std::uint8_t>(s.ss), static_cast<std::uint8_t>(s.se),
                           static_cast<std::uint8_t>(s.ah << 4 | s.al)});
    Segment(&f, 0xDA, sos);
    if (data == ScanData::kNone) continue;
    detail::BitWriter bits(&f);
    if (s.ss == 0) {
      // A first DC scan codes a zero difference, a refinement sends a zero bit.
      for (std::uint32_t b = 0; b < blocks * s.components.size(); ++b) bits.Put(0, 1);
    } else {
      for (std::uint32_t left = blocks; left > 0;) {
        const std::uint32_t run = left < 32767 ? left : 32767;
        int r = 0;
        while ((run >> (r + 1)) != 0) ++r;
        bits.Put(static_cast<std::uint32_t>(r), 4);
        bits.Put(run - (1u << r), r);
        left -= run;
      }
    }
    bits.Flush();
  }
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// A DC scan of every component, then AC scans of the whole band at full
// precision, the components in turn, over and over: `count` scans in all,
// each AC scan sending again what the one before sent.
inline std::vector<Scan> RepeatedBandScript(int components, int count) {
  std::vector<Scan> script;
  Scan dc;
  for (int c = 0; c < components; ++c) dc.components.push_back(c);
  script.push_back(dc);
  for (int i = 1; i < count; ++i) script.push_back(Scan{{(i - 1) % components}, 1, 63, 0, 0});
  return script;
}

// A valid progression of `count` scans that adds something in each one but
// passes over every block again and again: a DC scan, then for each AC
// coefficient and component in turn a first scan of that coefficient alone
// at 13 bits less than its precision and refinement scans of one bit each.
inline std::vector<Scan> FineBandScript(int components, int count) {
  std::vector<Scan> script;
  Scan dc;
  for (int c = 0; c < components; ++c) dc.components.push_back(c);
  script.push_back(dc);
  for (int k = 1; k < 64; ++k) {
    for (int c = 0; c < components; ++c) {
      for (int al = 13; al >= 0; --al) {
        if (static_cast<int>(script.size()) == count) return script;
        script.push_back(al == 13 ? Scan{{c}, k, k, 0, 13} : Scan{{c}, k, k, al + 1, al});
      }
    }
  }
  return script;
}

}  // namespace jpeg_maker
