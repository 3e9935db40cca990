#include "image/png.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "image/codec_util.h"
#include "image/pixel_limit.h"
#include "image/quantize.h"
#include "image/raw_image.h"

// libpng reports errors by a long jump to a recovery point. Every function
// below that calls into libpng sets its own point first and keeps only plain
// values in its frame (pointers it must free after a jump are volatile); the
// stream and the C++ owners live in the callers.

namespace {

// Decoded rows and their layout, as PngReaderGetImage hands them out.
struct DecodedPng {
  uint8_t* rows = nullptr;
  int channels = 0;
  int rowSize = 0;
};

// Reads the stream into a new width * height * 3 buffer, or null. No C++
// objects with destructors here: PngReaderGetImage jumps within its own frame.
uint8_t* DecodePngStream(FILE* stream, int* width, int* height, uint16_t* channels) {
  PngReadState state;
  if (PngReaderInit(stream, &state) != PNG_STEP_OK) return nullptr;
  *width = static_cast<int>(state.width);
  *height = static_cast<int>(state.height);
  *channels = 3;

  DecodedPng decoded;
  decoded.rows = PngReaderGetImage(&state, PNG_DISPLAY_EXPONENT, &decoded.channels, &decoded.rowSize);
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  if (decoded.rows == nullptr) return nullptr;

  // Three 8-bit samples per pixel with rows packed tightly: already the raw
  // image, handed over as it is (the library dropped any alpha as it read).
  if (decoded.channels == 3 && static_cast<size_t>(decoded.rowSize) == static_cast<size_t>(state.width) * 3) {
    return decoded.rows;
  }
  free(decoded.rows);
  return nullptr;
}

// Colour count of the palette form: 2^bits up to 8 bits, else bits itself;
// 0 when it cannot be held in a PNG palette.
int PaletteColorCount(int bits) {
  if (bits >= 1 && bits <= 8) return 1 << bits;
  if (bits > 8 && bits <= 256) return bits;
  return 0;
}

// Writes every row and the end of the image: 0 or -1 (messages printed).
int WritePngRows(PngWriteState* state, const uint8_t* image) {
  state->row = static_cast<uint8_t*>(malloc(state->rowSize > 0 ? state->rowSize : 1));
  if (state->row == nullptr) {
    fprintf(stderr, "writepng:  insufficient memory for row data\n");
    return -1;
  }
  for (uint32_t r = 0; r < state->height; ++r) {
    memcpy(state->row, image + static_cast<size_t>(r) * state->rowSize, state->rowSize);
    if (PngWriterEncodeRow(state) != PNG_STEP_OK) {
      fprintf(stderr, "writepng:  libpng problem (longjmp) while writing row %ld\n",
              static_cast<long>(r));
      return -1;
    }
  }
  if (PngWriterFinish(state) != PNG_STEP_OK) {
    fprintf(stderr, "writepng:  error on final libpng call\n");
    return -1;
  }
  return 0;
}

}  // namespace

int PngReaderInit(FILE* stream, PngReadState* state) {
  png_byte sig[8];
  if (fread(sig, 1, 8, stream) != 8 || png_sig_cmp(sig, 0, 8) != 0) return PNG_NOT_PNG;

  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state->png == nullptr) return PNG_NO_MEMORY;
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) {
    png_destroy_read_struct(&state->png, nullptr, nullptr);
    return PNG_NO_MEMORY;
  }
  if (setjmp(png_jmpbuf(state->png))) {
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    return PNG_LIBRARY_ERROR;
  }
  png_init_io(state->png, stream);
  png_set_sig_bytes(state->png, 8);
  // Text and colour profiles are of no use to the readers, and libpng would
  // inflate each such chunk (up to 8 MB from a few kilobytes) and keep up to
  // a thousand of them: a file of a few megabytes would hold gigabytes. They
  // are skipped without being inflated.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP";
  png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 4);
  png_read_info(state->png, state->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(state->png, state->info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  state->width = w;
  state->height = h;
  state->bitDepth = depth;
  state->colorType = colorType;
  if (!ImageSizeAllowed(w, h)) {
    fprintf(stderr, "PNG image of %u x %u pixels is over the size limit\n", w, h);
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    return PNG_LIBRARY_ERROR;
  }
  return PNG_STEP_OK;
}

int PngReaderGetBackground(PngReadState* state, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (setjmp(png_jmpbuf(state->png))) return 2;
  if (!png_get_valid(state->png, state->info, PNG_INFO_bKGD)) return 1;
  png_color_16p bg = nullptr;
  png_get_bKGD(state->png, state->info, &bg);
  if (state->bitDepth == 16) {
    *red = static_cast<uint8_t>(bg->red >> 8);
    *green = static_cast<uint8_t>(bg->green >> 8);
    *blue = static_cast<uint8_t>(bg->blue >> 8);
  } else if (state->colorType == PNG_COLOR_TYPE_GRAY && state->bitDepth < 8) {
    int scale = state->bitDepth == 1 ? 255 : state->bitDepth == 2 ? 85 : 17;
    uint8_t level = static_cast<uint8_t>(bg->gray * scale);
    *red = *green = *blue = level;
  } else {
    *red = static_cast<uint8_t>(bg->red);
    *green = static_cast<uint8_t>(bg->green);
    *blue = static_cast<uint8_t>(bg->blue);
  }
  return 0;
}

void PngReaderSetTransforms(PngReadState* state, double displayExponent) {
  png_structp png = state->png;
  png_infop info = state->info;
  const int colorType = state->colorType;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && state->bitDepth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (state->bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Alpha, of the file or expanded from its transparent colour, is dropped
  // as the rows are made, without compositing: the colour samples stay as
  // they are, and the rows come out as the three samples of the raw image,
  // with no second copy of the picture to take the alpha out.
  png_set_strip_alpha(png);
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, displayExponent, fileGamma);
}

uint8_t* PngReaderGetImage(PngReadState* state, double displayExponent, int* channels,
                           int* rowSize) {
  uint8_t* volatile image = nullptr;
  png_bytepp volatile rows = nullptr;
  png_structp png = state->png;
  png_infop info = state->info;

  if (setjmp(png_jmpbuf(png))) {
    free(rows);
    free(image);
    return nullptr;
  }
  PngReaderSetTransforms(state, displayExponent);
  // libpng 1.6 wants interlace handling asked for before the info update, so
  // that the rows it hands back are the whole image.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const size_t bytesPerRow = png_get_rowbytes(png, info);
  const int outChannels = png_get_channels(png, info);
  const size_t height = state->height;
  size_t total = 0;
  size_t tableSize = 0;
  // Only 8-bit RGB can come out of the transformations above.
  if (outChannels != 3 ||
      bytesPerRow < static_cast<size_t>(state->width) * outChannels || bytesPerRow > INT32_MAX ||
      !CheckedMulSize(bytesPerRow, height, &total) ||
      !CheckedMulSize(sizeof(png_bytep), height, &tableSize)) {
    return nullptr;
  }
  image = static_cast<uint8_t*>(codec::MallocPicture(total));
  if (image == nullptr) fprintf(stderr, "can't allocate memory for png file buffer\n");
  rows = static_cast<png_bytepp>(malloc(tableSize > 0 ? tableSize : 1));
  if (image == nullptr || rows == nullptr) {
    free(rows);
    free(image);
    return nullptr;
  }
  for (size_t y = 0; y < height; ++y) rows[y] = image + y * bytesPerRow;
  png_read_image(png, rows);
  free(rows);
  rows = nullptr;
  png_read_end(png, nullptr);
  *channels = outChannels;
  *rowSize = static_cast<int>(bytesPerRow);
  return image;
}

uint8_t* ReadPngFile(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return nullptr;
  return DecodePngStream(file.get(), width, height, channels);
}

int GetPngInfo(const char* path, int* width, int* height, uint16_t* channels) {
  codec::UniqueFile file = codec::OpenInputFile(path);
  if (!file) return -1;
  PngReadState state;
  if (PngReaderInit(file.get(), &state) != PNG_STEP_OK) return -1;
  if (width != nullptr) *width = static_cast<int>(state.width);
  if (height != nullptr) *height = static_cast<int>(state.height);
  if (channels != nullptr) *channels = 3;
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  return 0;
}

void PngWriterError(png_structp png, png_const_charp message) {
  fprintf(stderr, "writepng libpng error: %s\n", message);
  fflush(stderr);
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  longjmp(state->recovery, 1);
}

namespace {

void DestroyWriteStructs(PngWriteState* state) {
  if (state->png != nullptr) png_destroy_write_struct(&state->png, &state->info);
  state->png = nullptr;
  state->info = nullptr;
}

}  // namespace

int PngWriterInit(PngWriteState* state, int colorCount) {
  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, PngWriterError, nullptr);
  if (state->png == nullptr) return PNG_NO_MEMORY;
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) {
    DestroyWriteStructs(state);
    return PNG_NO_MEMORY;
  }
  if (setjmp(state->recovery)) {
    DestroyWriteStructs(state);
    return PNG_LIBRARY_ERROR;
  }
  png_structp png = state->png;
  png_infop info = state->info;
  png_init_io(png, state->stream);
  png_set_compression_level(png, 9);
  int pngColorType = state->form == PNG_FORM_GRAY  ? PNG_COLOR_TYPE_GRAY
                     : state->form == PNG_FORM_RGB ? PNG_COLOR_TYPE_RGB
                                                   : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, state->width, state->height, state->depth, pngColorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (state->form == PNG_FORM_PALETTE) {
    size_t pixels = 0;
    if (!CheckedMulSize(state->width, state->height, &pixels)) {
      DestroyWriteStructs(state);
      return PNG_NO_MEMORY;
    }
    // The quantiser may fill up to 256 entries whatever count it is given.
    state->palette = static_cast<GifColorType*>(calloc(256, sizeof(GifColorType)));
    state->indices = static_cast<uint8_t*>(malloc(pixels > 0 ? pixels : 1));
    int count = colorCount;
    if (state->palette == nullptr || state->indices == nullptr ||
        QuantizeColorBuffer(static_cast<int>(state->width), static_cast<int>(state->height),
                            &count, state->pixels, state->channels, state->dither, state->indices,
                            state->palette) != 1 ||
        count < 1 || count > 256) {
      free(state->palette);
      free(state->indices);
      state->palette = nullptr;
      state->indices = nullptr;
      DestroyWriteStructs(state);
      return PNG_NO_MEMORY;
    }
    state->colorCount = count;
    png_color plte[256];
    for (int i = 0; i < count; ++i) {
      plte[i].red = state->palette[i].Red;
      plte[i].green = state->palette[i].Green;
      plte[i].blue = state->palette[i].Blue;
    }
    png_set_PLTE(png, info, plte, count);
  }
  png_time modTime;
  png_convert_from_time_t(&modTime, state->modificationTime);
  png_set_tIME(png, info, &modTime);
  png_write_info(png, info);
  png_set_packing(png);
  return PNG_STEP_OK;
}

int PngWriterEncodeRow(PngWriteState* state) {
  if (setjmp(state->recovery)) {
    DestroyWriteStructs(state);
    return PNG_LIBRARY_ERROR;
  }
  png_write_row(state->png, state->row);
  return PNG_STEP_OK;
}

int PngWriterFinish(PngWriteState* state) {
  if (setjmp(state->recovery)) {
    DestroyWriteStructs(state);
    return PNG_LIBRARY_ERROR;
  }
  png_write_end(state->png, nullptr);
  return PNG_STEP_OK;
}

int PngWriterEncodeImage(PngWriteState* state, png_bytepp rows) {
  if (setjmp(state->recovery)) {
    DestroyWriteStructs(state);
    return PNG_LIBRARY_ERROR;
  }
  png_write_image(state->png, rows);
  png_write_end(state->png, nullptr);
  return PNG_STEP_OK;
}

void PngWriterCleanup(PngWriteState* state) {
  free(state->palette);
  state->palette = nullptr;
  DestroyWriteStructs(state);
}

int WritePngFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                 int bits, int dither) {
  // Rows are taken as width * channels bytes of the caller's: any other count
  // than gray or RGB would be misread (or read past the end).
  if (stream == nullptr || pixels == nullptr || (channels != 1 && channels != 3) || width < 1 ||
      height < 1) {
    return -1;
  }
  PngWriteState state;
  state.stream = stream;
  state.width = static_cast<uint32_t>(width);
  state.height = static_cast<uint32_t>(height);
  state.modificationTime = time(nullptr);
  state.form = channels == 1 ? PNG_FORM_GRAY : bits == 24 ? PNG_FORM_RGB : PNG_FORM_PALETTE;
  state.depth = 8;
  state.dither = dither;
  state.channels = channels;
  state.pixels = pixels;
  int colorCount = 0;
  if (state.form == PNG_FORM_PALETTE) {
    colorCount = PaletteColorCount(bits);
    if (colorCount == 0) return -1;
  }
  size_t rowSize = 0;
  if (!ImageBufferSize(width, 1, state.form == PNG_FORM_RGB ? 3 : 1, &rowSize)) return -1;
  state.rowSize = rowSize;
  state.colorCount = colorCount;

  if (PngWriterInit(&state, colorCount) != PNG_STEP_OK) {
    // A library error inside the set-up leaves the quantiser's buffers.
    PngWriterCleanup(&state);
    free(state.indices);
    return -1;
  }
  const uint8_t* image = state.form == PNG_FORM_PALETTE ? state.indices : pixels;
  int result = WritePngRows(&state, image);
  free(state.row);
  state.row = nullptr;
  PngWriterCleanup(&state);
  free(state.indices);
  state.indices = nullptr;
  return result;
}
