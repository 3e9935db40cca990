// File-to-file conversions, framing, composition and fax pages. Each reads its
// inputs with ReadImageFile, works on raw images and writes with
// FitImageAndWrite into a temporary file beside the target, which replaces
// the target only when the writer succeeded: a failed conversion leaves an
// existing target as it was. Writing onto one of the inputs is refused.
#include "image/convert_writers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "image/compose.h"
#include "image/effects.h"
#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/image_write.h"
#include "image/keyed_resize.h"
#include "image/output_file.h"
#include "image/palette.h"
#include "image/raw_image.h"
#include "image/resize.h"

namespace {

using Pixels = raii::UniqueBuffer;

// Value for each channel of the white that fills crop borders, the space around a fitted picture
// and the margins of a fax sheet.
constexpr uint8_t kWhite = 255;

// A decoded image with its measures. The callers release pixels as soon as the next buffer exists,
// to keep peak memory down, but go on using width, height and channels, so those fields must not
// be cleared along with the buffer.
struct Picture {
  Pixels pixels;
  int width = 0;
  int height = 0;
  uint16_t channels = 0;
};

// Reads a file into picture and reports whether it holds at least one pixel. A null path counts as
// a failed read, so callers can pass an optional or missing path and get their own input error
// code. The positive sides promised here are what lets later code divide by width and height.
bool Read(const char* path, Picture* picture) {
  if (path == nullptr) return false;
  picture->pixels.reset(ReadImageFile(path, &picture->width, &picture->height,
                                      &picture->channels));
  return picture->pixels != nullptr && picture->width > 0 && picture->height > 0;
}

// A computed side: in 64 bits, at least one pixel (a side of 0 would leave
// nothing to scale to and divide by zero later), -1 when it does not fit.
int Side(int64_t value) {
  // Zero and negative values both become 1, so a result of -1 can only mean too large: 1 percent
  // of 50 pixels is 0 and becomes 1.
  if (value < 1) return 1;
  if (value > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(value);
}

// Writes through a temporary file and puts it in place only on success.
int WriteReplacing(const char* target, const char* const inputs[], int inputCount,
                   const uint8_t* pixels, int width, int height, int targetWidth,
                   int targetHeight, int orientation, uint16_t channels, ImageType type,
                   ColorMode colorMode, int bits, DitherMode dither, int quality, int keyOn,
                   int keyRed, int keyGreen, int keyBlue, int noCopy) {
  // The check comes before the temporary file is opened. The input count matters as well as the
  // array: the composition passes fewer inputs than the array holds when it has no base file, so a
  // null path is not compared.
  for (int i = 0; i < inputCount; ++i) {
    if (IsSameFile(inputs[i], target)) {
      std::fprintf(stderr, "%s: output is the same file as input %s; not written\n", target,
                   inputs[i]);
      return IMG_ERR_OPEN;
    }
  }
  // Refused before even a temporary file exists, as the writers refuse it.
  if (!WritableChannelCount(channels)) {
    std::fprintf(stderr, "%s: a picture of %d channels cannot be written (only 1 or 3)\n",
                 target, channels);
    return IMG_ERR_WRITE;
  }
  // Every return from here on without Commit leaves the target as it was, so a new early exit
  // needs no clean-up of its own.
  ReplacementFile out;
  if (!out.Open(target)) return IMG_ERR_OPEN;
  // The callers in this file pass a target size equal to the image size, so the scaling is already
  // done; the orientation, the colour reduction and the key colour are what is left to the writer.
  const int result = FitImageAndWrite(out.path(), pixels, width, height, targetWidth,
                                      targetHeight, 0, orientation, channels, type, colorMode,
                                      bits, dither, quality, keyOn, keyRed, keyGreen, keyBlue,
                                      noCopy);
  // The writer's own error code is passed on, while a failure to put the finished file in place is
  // reported as IMG_ERR_OPEN.
  if (result != IMG_OK) return result;
  return out.Commit() ? IMG_OK : IMG_ERR_OPEN;
}

}  // namespace

// Works out the source area to cut, the output size and the number of rows, without touching
// pixels. The target size comes first, then either the crop band or the percentage cap. It returns
// false, leaving sizes unset, for an empty source or a side that does not fit an int.
bool ComputeConvertSizes(int sourceWidth, int sourceHeight, int percent, int width, int height, int fit,
                         int crop, int maxPercent, int rows, ConvertSizes* sizes) {
  const int w = sourceWidth;
  const int h = sourceHeight;
  if (w < 1 || h < 1) return false;
  // The products are formed in 64 bits because two int sides multiplied can pass the int range;
  // dividing comes last so that less is lost to rounding.
  int64_t tw = 0;
  int64_t th = 0;
  // A percentage other than 0 overrides width and height as well as fit: 50 percent of 1000 x 600
  // gives 500 x 300 whatever sides were passed.
  if (percent != 0) {
    tw = int64_t{w} * percent / 100;
    th = int64_t{h} * percent / 100;
  } else if (width == 0 && height == 0) {
    tw = w;
    th = h;
  } else if (width == 0) {
    th = height;
    // With crop, a single given side means a square target, here and in the branch for a missing
    // height. Without it the other side follows the source: height 300 for an 800 x 600 source
    // gives width 400.
    tw = crop ? height : int64_t{height} * w / h;
  } else if (height == 0) {
    tw = width;
    th = crop ? width : int64_t{width} * h / w;
  } else {
    tw = width;
    th = height;
    if (fit && !crop) {
      // Tests whether the full width would make the picture too high. For 800 x 600 into 400 x
      // 200, the width asks for 300 rows, more than 200, so the height decides and the size
      // becomes 266 x 200.
      if (int64_t{width} * h / w > height) {
        tw = int64_t{height} * w / h;
      } else {
        th = int64_t{width} * h / w;
      }
    }
  }
  int W = Side(tw);
  int H = Side(th);
  if (W < 0 || H < 0) return false;

  // The cut starts as the whole source, so callers get a valid area even when crop is off.
  int cutX = 0, cutY = 0, cutW = w, cutH = h;
  if (crop) {
    // The band of the target's proportions from the middle, by the whole
    // ratios of source to target. When the target is larger than the source
    // on a side (a ratio of 0) the band follows the exact proportions.
    const int rx = w / W;
    const int ry = h / H;
    // A 300 x 200 source for a 400 x 400 target has both ratios 0; 300 * 400 is more than 200 *
    // 400, so the width is cut to 200 and the height stays whole.
    if (rx == 0 || ry == 0) {
      if (int64_t{w} * H <= int64_t{h} * W) {
        cutH = Side(int64_t{w} * H / W);
      } else {
        cutW = Side(int64_t{h} * W / H);
      }
    } else if (rx <= ry) {
      // The smaller ratio decides, so the cut cannot pass the source: H * rx is at most H * ry,
      // which is at most h. A 600 x 1000 source for 200 x 200 has ratios 3 and 5, giving a band
      // 600 high that starts at row 200.
      cutH = Side(int64_t{H} * rx);
    } else {
      cutW = Side(int64_t{W} * ry);
    }
    cutH = cutH > h ? h : cutH;
    cutW = cutW > w ? w : cutW;
    cutY = (h - cutH) / 2;
    // Half of what is left over goes to each side; an odd pixel ends up on the right or at the
    // bottom.
    cutX = (w - cutW) / 2;
  } else if (maxPercent > 0) {
    // The cap limits each side separately, after any fitting, so it can change the proportions:
    // with a cap of 100, a 400 x 300 source asked for 800 x 300 gives 400 x 300. A cap too large
    // for an int comes back as -1 and is skipped.
    const int capW = Side(int64_t{w} * maxPercent / 100);
    const int capH = Side(int64_t{h} * maxPercent / 100);
    if (capW > 0 && W > capW) W = capW;
    if (capH > 0 && H > capH) H = capH;
  }
  *sizes = ConvertSizes{cutX, cutY, cutW, cutH, W, H, (rows >= 1 && rows <= H) ? rows : H};
  return true;
}

// The full form, which the other overloads and ConvertImageFileNoCopy call. Steps run in a fixed
// order: read, compute sizes, choose the dither, crop, resize, apply the effect, write. The
// overloads take 12, 13, 14, 20, 21 and 22 arguments, so adding or dropping one in a call can
// select another form.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int crop, int rows,
                     ColorMode colorMode, int bits, DitherMode dither, int quality,
                     int maxPercent, int effect, int effectParameter, int keyOn, int keyRed,
                     int keyGreen, int keyBlue, int noCopy) {
  Picture src;
  if (!Read(source, &src)) return CONVERT_ERR_FIRST_INPUT;
  // Only the four turns of the resize exist here.
  if (orientation < ORIENT_NONE || orientation > ORIENT_COUNTER) return CONVERT_ERR_WORK_IMAGE;
  // Not constant, because a crop replaces them together with the pixels; they must describe
  // whatever buffer src holds when the resize reads it.
  int w = src.width;
  int h = src.height;
  const uint16_t channels = src.channels;
  ConvertSizes sizes;
  if (!ComputeConvertSizes(w, h, percent, width, height, fit, crop, maxPercent, rows, &sizes)) {
    return CONVERT_ERR_WORK_IMAGE;
  }
  const int W = sizes.width;
  const int H = sizes.height;
  const int made = sizes.rows;
  // A size the writer refuses whatever the picture holds is refused before
  // the resize, which for such a size may take seconds and gigabytes.
  const bool turned = orientation == ORIENT_CLOCKWISE || orientation == ORIENT_COUNTER;
  // The writer does the turning, so for a quarter turn the size to test has its sides swapped: 500
  // x 300 is written as 300 x 500.
  if (!WriterTakesSize(type, turned ? made : W, turned ? W : made)) {
    std::fprintf(stderr, "%s: a picture of %d x %d pixels cannot be written as this type; not written\n", target,
                 turned ? made : W, turned ? W : made);
    return IMG_ERR_WRITE;
  }
  // Decided on the untouched source, before cropping, scaling or an effect can change the pixels
  // that the choice is based on.
  if (dither == DITHER_AUTO) dither = IsPhotoLike(w, h, src.pixels.get(), channels);

  if (crop) {
    Pixels cut(CropImage(src.pixels.get(), w, h, channels, sizes.cutX, sizes.cutY, sizes.cutWidth,
                         sizes.cutHeight, kWhite, kWhite, kWhite));
    if (cut) {
      src.pixels = std::move(cut);
      w = sizes.cutWidth;
      h = sizes.cutHeight;
    }
  }

  // The resize is told orientation 0 because the turn is left to WriteReplacing; passing it here
  // too would turn the picture twice. The keyed form takes no row count, so the later steps, which
  // use made as the height, read just its first rows.
  Pixels image(keyOn ? ResizeImageKeyed(src.pixels.get(), w, h, W, H, 0, channels, keyRed,
                                        keyGreen, keyBlue)
                     : CreateResizedImage(src.pixels.get(), w, h, W, H, 0, made, channels));
  if (!image) return CONVERT_ERR_WORK_IMAGE;
  src.pixels.reset();
  uint16_t outChannels = channels;
  if (effect != 0) {
    // The effect works on the rows that were made, not on the full height.
    int effectChannels = channels;
    // The effect can change the channel count through effectChannels. The new count is taken over
    // only together with the new buffer, so the writer sees a count that matches the pixels;
    // without a result the resized image is written unchanged.
    Pixels changed(ApplyEffect(image.get(), W, made, channels, effect, &effectChannels,
                               effectParameter));
    if (changed) {
      image = std::move(changed);
      outChannels = static_cast<uint16_t>(effectChannels);
    }
  }
  const char* inputs[] = {source};
  return WriteReplacing(target, inputs, 1, image.get(), W, made, W, made, orientation,
                        outChannels, type, colorMode, bits, dither, quality, keyOn, keyRed,
                        keyGreen, keyBlue, noCopy);
}

// The plain form: no fitting, cropping, size cap, effect or key colour.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int rows, ColorMode colorMode, int bits,
                     DitherMode dither, int quality) {
  return ConvertImageFile(source, target, type, orientation, percent, width, height, 0, 0, rows,
                          colorMode, bits, dither, quality, 0, 0, 0, 0, 0, 0, 0, 0);
}

int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality) {
  return ConvertImageFile(source, target, type, orientation, percent, width, height, fit, 0,
                          rows, colorMode, bits, dither, quality, 0, 0, 0, 0, 0, 0, 0, 0);
}

int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality, int maxPercent) {
  return ConvertImageFile(source, target, type, orientation, percent, width, height, fit, 0,
                          rows, colorMode, bits, dither, quality, maxPercent, 0, 0, 0, 0, 0, 0,
                          0);
}

int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality, int maxPercent, int effect,
                     int effectParameter, int keyOn, int keyRed, int keyGreen, int keyBlue) {
  return ConvertImageFile(source, target, type, orientation, percent, width, height, fit, 0,
                          rows, colorMode, bits, dither, quality, maxPercent, effect,
                          effectParameter, keyOn, keyRed, keyGreen, keyBlue, 0);
}

int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int /*crop*/, int rows,
                     ColorMode colorMode, int bits, DitherMode dither, int quality,
                     int maxPercent, int effect, int effectParameter, int keyOn, int keyRed,
                     int keyGreen, int keyBlue) {
  // This form takes a crop flag but never crops.
  return ConvertImageFile(source, target, type, orientation, percent, width, height, fit, 0,
                          rows, colorMode, bits, dither, quality, maxPercent, effect,
                          effectParameter, keyOn, keyRed, keyGreen, keyBlue, 0);
}

int ConvertImageFileNoCopy(const char* source, const char* target, ImageType type,
                           int orientation, int percent, int width, int height, int rows,
                           ColorMode colorMode, int bits, DitherMode dither, int quality,
                           int noCopy) {
  return ConvertImageFile(source, target, type, orientation, percent, width, height, 0, 0, rows,
                          colorMode, bits, dither, quality, 0, 0, 0, 0, 0, 0, 0, noCopy);
}

// Puts a picture, centred on white, under a frame image. Both are brought to one canvas size, W x
// H, before the paste, so the paste needs no offsets. The output keeps the picture's channel
// count, whatever the frame has.
int FrameImageAndWrite(const char* picturePath, const char* framePath, int keyRed, int keyGreen,
                       int keyBlue, const char* outputPath, int width, int height, ImageType type,
                       ColorMode colorMode, int bits, DitherMode dither, int quality) {
  Picture picture;
  if (!Read(picturePath, &picture)) return CONVERT_ERR_FIRST_INPUT;
  Picture frame;
  if (!Read(framePath, &frame)) return CONVERT_ERR_SECOND_INPUT;

  // Canvas size: as given, a missing side from the frame's proportions.
  int64_t cw = width;
  int64_t ch = height;
  if (width <= 0 && height <= 0) {
    cw = frame.width;
    ch = frame.height;
  } else if (width <= 0) {
    // With one side given, the frame's proportions supply the other: a 600 x 400 frame with width
    // 300 gives a canvas 300 x 200.
    cw = int64_t{height} * frame.width / frame.height;
  } else if (height <= 0) {
    ch = int64_t{width} * frame.height / frame.width;
  }
  const int W = Side(cw);
  const int H = Side(ch);
  if (W < 0 || H < 0) return CONVERT_ERR_FRAME;

  // The picture fitted into the canvas with its proportions kept.
  int64_t fw = W;
  // The full width is tried first. A 400 x 800 picture on a 300 x 200 canvas would need 600 rows,
  // so the height decides instead and the picture becomes 100 x 200.
  int64_t fh = int64_t{W} * picture.height / picture.width;
  if (fh > H) {
    fh = H;
    fw = int64_t{H} * picture.width / picture.height;
  }
  // Neither fitted side can exceed the canvas, so the overflow result cannot occur; Side only
  // lifts a very flat or narrow picture from 0 to 1 pixel.
  const int fittedW = Side(fw);
  const int fittedH = Side(fh);
  Pixels canvas(CreateResizedImage(picture.pixels.get(), picture.width, picture.height, fittedW,
                                   fittedH, 0, 0, picture.channels));
  if (!canvas) return CONVERT_ERR_WORK_IMAGE;
  picture.pixels.reset();
  // The white border is needed only when the proportions differ; the 100 x 200 picture above goes
  // to column 100 of the 300 wide canvas.
  if (fittedW != W || fittedH != H) {
    Pixels placed(PlaceImageOnCanvas(canvas.get(), fittedW, fittedH, picture.channels,
                                     (W - fittedW) / 2, (H - fittedH) / 2, W, H, kWhite, kWhite,
                                     kWhite));
    if (!placed) return CONVERT_ERR_FRAME;
    canvas = std::move(placed);
  }
  // The frame is stretched to the exact canvas, so its proportions change when the caller gives
  // both sides in another ratio. The resize gets the key colour too, since the paste that follows
  // still has to recognise it.
  if (frame.width != W || frame.height != H) {
    Pixels resized(ResizeImageKeyed(frame.pixels.get(), frame.width, frame.height, W, H, 0,
                                    frame.channels, keyRed, keyGreen, keyBlue));
    if (!resized) return CONVERT_ERR_FRAME;
    frame.pixels = std::move(resized);
  }
  const int pasted = PasteImage(canvas.get(), W, H, picture.channels, 0, 0, frame.pixels.get(),
                                W, H, frame.channels, keyRed, keyGreen, keyBlue);
  if (pasted != 0) return pasted;
  frame.pixels.reset();
  const char* inputs[] = {picturePath, framePath};
  return WriteReplacing(outputPath, inputs, 2, canvas.get(), W, H, W, H, 0, picture.channels,
                        type, colorMode, bits, dither, quality, 0, 0, 0, 0, 0);
}

namespace {

// Compares the end of text with tail, ignoring case for ASCII letters in any locale. Only text is
// folded, so tail must be written in lower case, and length must be the full length of text.
bool EndsWithNoCase(const char* text, size_t length, const char* tail) {
  const size_t n = std::strlen(tail);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[length - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

}  // namespace

// Frames at the frame's own size and picks the file type from the output name, so "page.TIF" is
// written as TIFF. An unknown ending gives JPEG.
int FrameImageAndWriteByName(const char* picturePath, const char* framePath, int keyRed,
                             int keyGreen, int keyBlue, const char* outputPath) {
  if (outputPath == nullptr) return CONVERT_ERR_FIRST_INPUT;
  const size_t length = std::strlen(outputPath);
  // Five characters is the shortest useful name, one letter and an ending of four, as in "a.jpg".
  if (length < 5) return CONVERT_ERR_FIRST_INPUT;
  struct Ending {
    const char* tail;
    ImageType type;
  };
  static constexpr Ending kEndings[] = {{".jpeg", IMG_JPEG}, {".jpg", IMG_JPEG},
                                        {".gif", IMG_GIF},   {".bmp", IMG_BMP},
                                        {".tiff", IMG_TIFF}, {".tif", IMG_TIFF},
                                        {".png", IMG_PNG}};
  ImageType type = IMG_JPEG;
  // None of the endings is the tail of another, so their order in the table does not affect the
  // result.
  for (const Ending& e : kEndings) {
    if (EndsWithNoCase(outputPath, length, e.tail)) {
      type = e.type;
      break;
    }
  }
  return FrameImageAndWrite(picturePath, framePath, keyRed, keyGreen, keyBlue, outputPath, 0, 0,
                            type, COLOR_MODE_UNIFORM_PALETTE, 7, DITHER_AUTO, 75);
}

// Lays an overlay over a base picture, or over a plain colour when basePath is null, on a canvas
// of the given size. The overlay is required. The result has the base's channel count, which is 3
// for the plain background.
int ComposeFilesAndWrite(const char* basePath, int baseWidth, int baseHeight, int baseX,
                         int baseY, const char* overlayPath, int overlayWidth, int overlayHeight,
                         int overlayX, int overlayY, int keyRed, int keyGreen, int keyBlue,
                         const char* outputPath, int canvasWidth, int canvasHeight, uint8_t fill1,
                         uint8_t fill2, uint8_t fill3, ImageType type, ColorMode colorMode,
                         int bits, DitherMode dither, int quality) {
  Picture base;
  if (basePath != nullptr) {
    if (!Read(basePath, &base)) return CONVERT_ERR_FIRST_INPUT;
  } else {
    // A plain background: one pixel of the fill colour, scaled up by the
    // composition.
    base.pixels.reset(MallocImage(1, 1, 3));
    if (!base.pixels) return CONVERT_ERR_WORK_IMAGE;
    base.pixels.get()[0] = fill1;
    base.pixels.get()[1] = fill2;
    base.pixels.get()[2] = fill3;
    base.width = base.height = 1;
    base.channels = 3;
  }
  Picture overlay;
  if (!Read(overlayPath, &overlay)) return CONVERT_ERR_SECOND_INPUT;
  // The canvas size is what is written, so it must be known here.
  if (canvasWidth < 1 || canvasHeight < 1) return CONVERT_ERR_WORK_IMAGE;
  Pixels canvas(ComposeImages(base.pixels.get(), base.width, base.height, base.channels,
                              baseWidth, baseHeight, baseX, baseY, overlay.pixels.get(),
                              overlay.width, overlay.height, overlay.channels, overlayWidth,
                              overlayHeight, overlayX, overlayY, keyRed, keyGreen, keyBlue,
                              canvasWidth, canvasHeight, fill1, fill2, fill3));
  if (!canvas) return CONVERT_ERR_WORK_IMAGE;
  base.pixels.reset();
  overlay.pixels.reset();
  // The overlay stands first so that a count of 1 leaves out the null basePath.
  const char* inputs[] = {overlayPath, basePath};
  return WriteReplacing(outputPath, inputs, basePath != nullptr ? 2 : 1, canvas.get(),
                        canvasWidth, canvasHeight, canvasWidth, canvasHeight, 0, base.channels,
                        type, colorMode, bits, dither, quality, 0, 0, 0, 0, 0);
}

// Lays a picture out on a white sheet of the page's width and writes it as a 1-bit TIFF. The
// picture is enlarged by scale at most, and shrunk or given a quarter turn where the page calls
// for it. A page side of 0 or less takes the default.
int WriteFaxPage(const char* source, const char* outputPath, int pageWidth, int pageHeight,
                 int /*unused*/, int scale) {
  const int64_t P = pageWidth > 0 ? pageWidth : FAX_PAGE_WIDTH;
  const int64_t Q = pageHeight > 0 ? pageHeight : FAX_PAGE_HEIGHT;
  const int64_t k = scale < 1 ? 1 : scale;
  Picture picture;
  if (!Read(source, &picture)) return CONVERT_ERR_FIRST_INPUT;
  const int64_t w = picture.width;
  const int64_t h = picture.height;

  // Layout in the picture's own orientation; a turn is a quarter turn
  // counter-clockwise while scaling, after which the image is lw high.
  bool turn = false;
  int64_t lw = w * k;
  int64_t lh = h * k;
  if (w <= h) {
    // An upright picture whose height fits across the page is laid on its side, which makes the
    // sheet shorter: on a page 1000 x 1500, a 400 x 600 picture becomes 600 across and 400 down.
    if (h * k <= P) {
      turn = true;
    } else if (w * k > P) {
      // Too wide for the page, so the width is brought to P and the height follows; if that is
      // still too high, Q decides instead. On a 1000 x 1500 page, 1200 x 1600 becomes 1000 x 1333.
      lw = P;
      lh = P * h / w;
      if (lh > Q) {
        lh = Q;
        lw = Q * w / h;
      }
    } else if (h * k > Q) {
      lh = Q;
      lw = Q * w / h;
    }
  } else if (w * k > P) {
    // A wide picture that passes the page width is turned, so from here lw is measured down the
    // page against Q and lh across it against P.
    turn = true;
    if (h * k > P) {
      lw = Q;
      lh = Q * h / w;
      // On a 1000 x 1500 page, 3000 x 2400 first becomes 1500 x 1200; 1200 does not fit across, so
      // it ends as 1250 x 1000 before the turn.
      if (lh > P) {
        lh = P;
        lw = P * w / h;
      }
    } else if (w * k > Q) {
      lw = Q;
      lh = Q * h / w;
    }
  }
  const int W = Side(lw);
  const int H = Side(lh);
  if (W < 0 || H < 0 || P > std::numeric_limits<int>::max() ||
      Q > std::numeric_limits<int>::max()) {
    return CONVERT_ERR_WORK_IMAGE;
  }
  // W and H are the size before the turn; the buffer that comes back has them swapped when turned,
  // which the next lines account for.
  Pixels laid(CreateResizedImage(picture.pixels.get(), picture.width, picture.height, W, H,
                                 turn ? ORIENT_COUNTER : ORIENT_NONE, 0, picture.channels));
  if (!laid) return CONVERT_ERR_WORK_IMAGE;
  picture.pixels.reset();
  const int imageWidth = turn ? H : W;
  const int imageHeight = turn ? W : H;
  const int page = static_cast<int>(P);
  // The layout keeps the image no wider than the page, so the left margin is not negative. The
  // sheet is as high as the image rather than the page, so a short picture gives a short sheet
  // with white at the sides only.
  Pixels sheet(PlaceImageOnCanvas(laid.get(), imageWidth, imageHeight, picture.channels,
                                  (page - imageWidth) / 2, 0, page, imageHeight, kWhite, kWhite,
                                  kWhite));
  if (!sheet) return CONVERT_ERR_WORK_IMAGE;
  laid.reset();
  const char* inputs[] = {source};
  return WriteReplacing(outputPath, inputs, 1, sheet.get(), page, imageHeight, page,
                        imageHeight, 0, picture.channels, IMG_TIFF, COLOR_MODE_BILEVEL, 1,
                        DITHER_ON, 0, 0, 0, 0, 0, 0);
}
