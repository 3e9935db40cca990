/*
 * Writes small images through OpenGifForWriting and WriteGifFile and checks what lands on disk.
 * One group of tests compares bytes at fixed offsets (header, colour table, extensions, image
 * descriptor), another decodes the file again with ReadGifFile and with giflib, and the rest cover
 * refused sizes, failing writes and file permissions. Write() is the shared path: it opens,
 * writes, closes and loads the bytes, while the last two tests drive the handle themselves.
 * WriteGifFile leaves the handle open, so its caller has to close it whatever the result was.
 */
#include "image/gif_write.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/gif_read.h"
#include "image/tests/bmpgif_test_support.h"

namespace {

using namespace bmpgif_test;

struct Written {
  // Starts at a value that no test expects, so when the file can't be opened the early return from
  // Write() fails a check for 0 as well as one for -1.
  int result = 99;
  Bytes bytes;
  std::string path;
};

// A keyRed of -1 means no key colour, whatever the green and blue arguments hold. The file name is
// the same in every call, so decode from `path` before calling Write() again.
Written Write(const std::vector<uint8_t>& pixels, int w, int h, uint16_t channels, int bits,
              ColorMode mode, int keyRed = -1, int keyGreen = 0, int keyBlue = 0, int noCopy = 0,
              int dither = 0) {
  Written out;
  out.path = ScratchPath("written.gif");
  int error = 0;
  GifFileType* gif = OpenGifForWriting(out.path.c_str(), &error);
  EXPECT_NE(gif, nullptr);
  if (!gif) return out;
  out.result = WriteGifFile(gif, pixels.data(), w, h, channels, bits, mode, dither, keyRed,
                            keyGreen, keyBlue, noCopy);
  // Closing has to come before ReadBytes: giflib writes the trailer byte 0x3B here, and buffered
  // data reaches the file only now. It also runs when WriteGifFile has refused the image.
  EGifCloseFile(gif, &error);
  out.bytes = ReadBytes(out.path);
  return out;
}

// Gives three bytes per colour with no row padding, so the caller may choose any w and h whose
// product is the number of colours.
std::vector<uint8_t> ImageOf(const std::vector<Rgb>& colors) {
  std::vector<uint8_t> p;
  for (const Rgb& c : colors) p.insert(p.end(), {c.r, c.g, c.b});
  return p;
}

// Colours in distinct cells of the median cut (5 bits per channel).
std::vector<uint8_t> ManyColors(int count) {
  // Steps of 8 change only the top five bits of a channel, which puts each colour in its own cell.
  // Colour 33, for example, is {8, 8, 64}. Colours repeat from index 1,024 on.
  std::vector<Rgb> colors;
  for (int i = 0; i < count; ++i)
    colors.push_back({uint8_t(8 * (i % 32)), uint8_t(8 * ((i / 32) % 32)), 64});
  return ImageOf(colors);
}

// Offset of the first byte after the global table.
size_t AfterTable(const Bytes& b) { return 13 + 3 * (size_t{2} << (b[10] & 7)); }

TEST(GifWrite, BlackAndWhiteAtOneBit) {
  // The image starts with white, so the table check below tells order of first appearance from an
  // order by brightness.
  const Rgb k{0, 0, 0}, w{255, 255, 255};
  Written out = Write(ImageOf({w, k, k, w}), 2, 2, 3, 1, COLOR_MODE_AS_IS);
  ASSERT_EQ(out.result, 0);
  const Bytes& b = out.bytes;
  ASSERT_GE(b.size(), 32u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(b[6], 2);
  EXPECT_EQ(b[8], 2);
  EXPECT_EQ(b[10], 0x80);  // 2-entry table, colour resolution 1
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(b[12], 0);
  EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 19), (Bytes{255, 255, 255, 0, 0, 0}));
  EXPECT_EQ(b[19], 0x2C);
  // Left, top, width and height as 16-bit little-endian values, then a flag byte of 0: no local
  // table and not interlaced.
  EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 29), (Bytes{0, 0, 0, 0, 2, 0, 2, 0, 0}));
  EXPECT_EQ(b[29], 2);  // LZW minimum code size
  EXPECT_EQ(b.back(), 0x3B);
}

TEST(GifWrite, ThreeColoursGetAFourEntryTable) {
  const Rgb r{250, 0, 0}, g{0, 250, 0}, bl{0, 0, 250};
  Written out = Write(ImageOf({g, r, bl, r}), 4, 1, 3, 8, COLOR_MODE_AS_IS);
  ASSERT_EQ(out.result, 0);
  const Bytes& b = out.bytes;
  // 0x80 says a global table follows, 0x10 stands for a colour resolution of 2 bits, and the low
  // bits 1 give 2 << 1 = 4 entries. The table takes 12 bytes after the 13 of the header, so the
  // descriptor starts at 25 and the code size stands at 35.
  EXPECT_EQ(b[10], 0x91);
  // The colours in order of first appearance, then black.
  EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 25),
            (Bytes{0, 250, 0, 250, 0, 0, 0, 0, 250, 0, 0, 0}));
  EXPECT_EQ(b[25], 0x2C);
  EXPECT_EQ(b[35], 2);
}

TEST(GifWrite, ColourCountsAndTableSizes) {
  struct Case {
    int bits;
    int colorsInImage;
    // The low three bits n give a table of 2 << n entries, and bits 4 to 6 hold the colour
    // resolution less one. In 0xE6 n is 6, hence 128 entries, and the resolution is 7 bits.
    uint8_t flags;
  };
  const Case cases[] = {
      {100, 300, 0xE6},  // at most 100 colours, 128 entries
      {24, 300, 0xC4},   // bits 24 asks for 24 colours: 32 entries
      {16, 300, 0xB3},   // the same as bits 4
      {4, 300, 0xB3},
      {8, 300, 0xF7},
      {256, 300, 0xF7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Written out = Write(ManyColors(c.colorsInImage), c.colorsInImage, 1, 3, c.bits, COLOR_MODE_AS_IS);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.bytes[10], c.flags);
  }
  // Values just outside the accepted range are refused even though the image has only four
  // colours.
  for (int bits : {0, -1, 257}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(Write(ManyColors(4), 4, 1, 3, bits, COLOR_MODE_AS_IS).result, -1);
  }
}

TEST(GifWrite, KeyColourAndNoCopyComment) {
  const Rgb a{10, 20, 30}, b{40, 50, 60}, c{70, 80, 90};
  const std::vector<uint8_t> image = ImageOf({a, b, c, b});
  // The table lists colours in order of first appearance, so a, b, c get indexes 0, 1, 2 and the
  // key b is named by index 1.
  const Bytes gce = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00};  // index 1 = b
  const Bytes comment = {0x21, 0xFE, 0x09, 'c', 'o', 'p', 'y', '=', '"', 'N', 'O', '"', 0x00};
  struct Case {
    const char* name;
    Rgb key;
    bool keyOn;
    int noCopy;
    Bytes between;  // what stands between the table and the image descriptor
  };
  Bytes both = comment;
  both.insert(both.end(), gce.begin(), gce.end());
  const Case cases[] = {
      {"key in the map", b, true, 0, gce},
      {"key not in the map", {1, 2, 3}, true, 0, {}},
      {"no key", b, false, 0, {}},
      {"no-copy comment", b, false, 1, comment},
      {"comment first, then the control extension", b, true, 1, both},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Written out = Write(image, 4, 1, 3, 8, COLOR_MODE_AS_IS, k.keyOn ? k.key.r : -1, k.key.g,
                        k.key.b, k.noCopy);
    ASSERT_EQ(out.result, 0);
    const size_t at = AfterTable(out.bytes);
    ASSERT_GT(out.bytes.size(), at + k.between.size());
    EXPECT_EQ(Bytes(out.bytes.begin() + static_cast<long>(at),
                    out.bytes.begin() + static_cast<long>(at + k.between.size())),
              k.between);
    // The descriptor must follow at once. This is what proves that the cases with an empty
    // `between` wrote no extension at all.
    EXPECT_EQ(out.bytes[at + k.between.size()], 0x2C);
  }
}

// giflib's own decoder as the reference for what the file holds.
std::vector<Rgb> DecodeWithGiflib(const std::string& path, int* w, int* h) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr);
  std::vector<Rgb> out;
  if (!gif) return out;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  const SavedImage& image = gif->SavedImages[0];
  // A local table takes precedence over the global one, as the format demands.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  *w = image.ImageDesc.Width;
  *h = image.ImageDesc.Height;
  // Colours are copied out by value because the raster and the colour maps belong to `gif` and go
  // away with DGifCloseFile.
  for (int i = 0; i < *w * *h; ++i) {
    const GifColorType& c = map->Colors[image.RasterBits[i]];
    out.push_back({c.Red, c.Green, c.Blue});
  }
  DGifCloseFile(gif, &error);
  return out;
}

TEST(GifWrite, RoundTripsThroughBothDecoders) {
  struct Case {
    const char* name;
    int w, h;
    uint16_t channels;
    int bits;
    ColorMode mode;
    int dither;
    bool exact;  // the image has few enough colours to come back unchanged
  };
  const Case cases[] = {
      {"200 colours, exact map, long LZW stream", 300, 200, 3, 8, COLOR_MODE_AS_IS, 0, true},
      {"gray image", 64, 48, 1, 8, COLOR_MODE_GRAY, 0, true},
      {"noise by median cut with diffusion", 120, 90, 3, 8, COLOR_MODE_AS_IS, 1, false},
      {"gray levels", 70, 20, 1, 3, COLOR_MODE_GRAY_LEVELS, 1, false},
      {"uniform palette", 50, 40, 3, 6, COLOR_MODE_UNIFORM_PALETTE, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded from the width, so each case gets the same pixels on every run and a failure can be
    // repeated.
    std::mt19937 gen(c.w);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h * c.channels);
    // Only the exact colour case needs a limited palette: 200 colours fit a 256-entry table. Gray
    // noise has at most 256 levels and fits as it is.
    if (c.exact && c.channels == 3) {
      const std::vector<uint8_t> palette = ManyColors(200);
      for (size_t i = 0; i < pixels.size(); i += 3) {
        const size_t k = 3 * (gen() % 200);
        std::memcpy(&pixels[i], &palette[k], 3);
      }
    } else {
      for (auto& v : pixels) v = static_cast<uint8_t>(gen());
    }
    Written out = Write(pixels, c.w, c.h, c.channels, c.bits, c.mode, -1, 0, 0, 0, c.dither);
    ASSERT_EQ(out.result, 0);

    int w = 0, h = 0, xres = 0, yres = 0;
    uint16_t channels = 0;
    std::unique_ptr<uint8_t, FreeDeleter> ours(
        ReadGifFile(out.path.c_str(), &w, &h, &xres, &yres, &channels));
    ASSERT_NE(ours, nullptr);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    int lw = 0, lh = 0;
    const std::vector<Rgb> library = DecodeWithGiflib(out.path, &lw, &lh);
    ASSERT_EQ(library.size(), static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) {
      // Both decoders must agree in the lossy cases too; only the comparison with the source
      // pixels is limited to exact ones.
      ASSERT_EQ(PixelAt(ours.get(), w, i % w, i / w), library[i]) << i;
      if (c.exact) {
        const uint8_t* p = &pixels[static_cast<size_t>(i) * c.channels];
        // A gray sample comes back as three equal channels.
        const Rgb want = c.channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
        ASSERT_EQ(library[i], want) << i;
      }
    }
  }
}

TEST(GifWrite, SizesTheFormatCannotHoldAreRefused) {
  // One buffer serves all three calls, since 65536 x 1 and 1 x 65536 need the same number of
  // bytes. The format stores each side in 16 bits, so 65,535 is the largest that fits.
  const std::vector<uint8_t> pixels(65536 * 3, 7);
  EXPECT_EQ(Write(pixels, 65536, 1, 3, 8, COLOR_MODE_AS_IS).result, -1);
  EXPECT_EQ(Write(pixels, 1, 65536, 3, 8, COLOR_MODE_AS_IS).result, -1);
  EXPECT_EQ(Write(pixels, 65535, 1, 3, 8, COLOR_MODE_AS_IS).result, 0);
}

TEST(GifWrite, WriteFailuresAreReported) {
  // Every write to /dev/full fails once the stream's buffer is flushed.
  int error = 0;
  GifFileType* gif = OpenGifForWriting("/dev/full", &error);
  if (gif == nullptr) GTEST_SKIP() << "no /dev/full";
  std::mt19937 gen(3);
  // Noise compresses badly, so the output outgrows the stream's buffer while WriteGifFile is still
  // running. A tiny image could stay buffered and fail only at the close.
  std::vector<uint8_t> noise(256 * 256 * 3);
  for (auto& v : noise) v = static_cast<uint8_t>(gen());
  const int result = WriteGifFile(gif, noise.data(), 256, 256, 3, 8, COLOR_MODE_AS_IS, 0);
  EXPECT_LT(result, 0);
  EXPECT_NE(EGifCloseFile(gif, &error), GIF_OK);
}

TEST(GifWrite, NewFilesGetTheUsualPermissions) {
  const std::string path = ScratchPath("mode.gif");
  // An existing file would keep its old mode when opened again, so a leftover from an earlier run
  // has to go first.
  std::remove(path.c_str());
  // The mask belongs to the whole process. It is restored right after the open and before the
  // assertion, which could leave the test early. A new file asked for with 0666 ends up as 0666 &
  // ~022 = 0644.
  const mode_t old = umask(022);
  int error = 0;
  GifFileType* gif = OpenGifForWriting(path.c_str(), &error);
  umask(old);
  ASSERT_NE(gif, nullptr);
  EGifCloseFile(gif, &error);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A missing folder makes the open fail with a null handle and an error code, and there is
  // nothing to close.
  EXPECT_EQ(OpenGifForWriting((ScratchDir() + "/no/such/folder.gif").c_str(), &error), nullptr);
  EXPECT_NE(error, 0);
}

}  // namespace
