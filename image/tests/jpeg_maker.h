// JPEG files of chosen layouts for tests, written by libjpeg itself: the
// sampling factors of the first component (2 x 2 is 4:2:0, 2 x 1 4:2:2,
// 1 x 1 4:4:4, 4 x 1 4:1:1), gray, CMYK, progressive. A photo-like picture
// with fine detail in every channel, so that a wrongly upsampled or shifted
// column shows. And forged files: a tiny real JPEG whose frame header claims
// a huge picture, cut after its first scan header (a decompression bomb).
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

}  // namespace jpeg_maker
