#include "image/row_reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image/codec_util.h"
#include "image/image_file.h"
#include "image/jpeg_decompress.h"
#include "image/png.h"
#include "image/raw_image.h"

// libjpeg and libpng report errors by a long jump back to the decoding
// function. Those functions keep only plain values in their frames (buffers
// they free after a jump are volatile pointers); the file is owned by
// ReadImageRows.

namespace {

bool RegionInside(const ImageRegion& r, int width, int height) {
  return r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 && r.x <= width - r.width &&
         r.y <= height - r.height;
}

// ---- JPEG ----

// Rows asked of the library per call (its row groups are at most 16 rows).
constexpr int kJpegBandRows = 16;

// The margin decoded around the rectangle, in whole iMCUs (see JpegRows).
constexpr int kJpegMarginIMcus = 2;

int JpegRows(FILE* stream, ImageRowSink* sink) {
  jpeg_decompress_struct cinfo;
  codec::JpegErrorManager err;
  codec::JpegProgress progress;
  uint8_t* volatile row = nullptr;

  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    free(row);
    return IMAGE_ROWS_FAILED;
  }
  // The same bounds as the whole-picture reader, and the sink asked before
  // anything is decoded: starting the decoder reads every scan of a
  // progressive file into a coefficient buffer of the whole picture.
  codec::SetUpJpegDecompress(&cinfo, &err, &progress, stream);
  jpeg_read_header(&cinfo, TRUE);
  if (!codec::AcceptJpegHeader(cinfo, codec::JpegHoldsAllCoefficients(cinfo), codec::JpegFileBytes{stream})) {
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_ROWS_FAILED;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const int components = cinfo.output_components;
  ImageRegion want;
  if (!sink->Begin(width, height, static_cast<uint16_t>(components), &want) ||
      !RegionInside(want, width, height)) {
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_ROWS_DECLINED;
  }
  jpeg_start_decompress(&cinfo);
  // A margin of two iMCUs and one sample of the coarsest component on each
  // side. A cropped decode treats the crop's left edge as the picture's, and
  // a skipped-to row is upsampled from replicated neighbours. The block
  // smoothing of a file whose scans leave coefficients unsent (a cut
  // progressive file) estimates them from the blocks up to two away, so the
  // first two block columns of a crop differ from the whole decode's; the
  // upsampler then reads one sample beyond them. (The crop's left edge moves
  // down to an iMCU boundary, so the margin is at least this.)
  const int marginX = kJpegMarginIMcus * 8 * cinfo.max_h_samp_factor + cinfo.max_h_samp_factor;
  const int marginY = kJpegMarginIMcus * 8 * cinfo.max_v_samp_factor + cinfo.max_v_samp_factor;
  const int left = want.x > marginX ? want.x - marginX : 0;
  const int right = width - (want.x + want.width) > marginX ? want.x + want.width + marginX : width;
  JDIMENSION cropX = static_cast<JDIMENSION>(left);
  JDIMENSION cropWidth = static_cast<JDIMENSION>(right - left);
  if (cropWidth < cinfo.output_width) jpeg_crop_scanline(&cinfo, &cropX, &cropWidth);
  // The library moves the left edge down to an iMCU boundary.
  const size_t skipBytes = static_cast<size_t>(want.x - static_cast<int>(cropX)) * components;

  // A band of rows per library call: a whole row group of the upsampler
  // comes out at once, with no copy through the library's spare row.
  size_t rowBytes = 0;
  size_t bandBytes = 0;
  if (ImageBufferSize(cinfo.output_width, 1, components, &rowBytes) &&
      ImageBufferSize(cinfo.output_width, kJpegBandRows, components, &bandBytes)) {
    row = static_cast<uint8_t*>(malloc(bandBytes));
  }
  if (row == nullptr) {
    NoteImageReadOutOfMemory();
    jpeg_destroy_decompress(&cinfo);
    return IMAGE_ROWS_FAILED;
  }
  JSAMPROW band[kJpegBandRows];
  for (int i = 0; i < kJpegBandRows; ++i) band[i] = row + static_cast<size_t>(i) * rowBytes;
  const int top = want.y > marginY ? want.y - marginY : 0;
  if (top > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(top));
  const JDIMENSION end = static_cast<JDIMENSION>(want.y + want.height);
  while (cinfo.output_scanline < end) {
    const JDIMENSION at = cinfo.output_scanline;
    const JDIMENSION ask = end - at < kJpegBandRows ? end - at : kJpegBandRows;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, band, ask);
    if (got == 0) {
      // Only a suspending source returns no row; a stdio source never does.
      fprintf(stderr, "JPEG decoder returned no row\n");
      longjmp(err.jump, 1);
    }
    for (JDIMENSION i = 0; i < got; ++i) {
      if (at + i >= static_cast<JDIMENSION>(want.y)) sink->Row(band[i] + skipBytes);
    }
  }
  // The file is read to its end, as the whole-picture reader reads it, so
  // that damage below the rectangle fails the read the same way: the rows
  // below are skipped (their data walked, not turned into pixels), the last
  // one is decoded (a skip to the very end reads nothing more) and finishing
  // reads the markers up to the end of the image.
  if (cinfo.output_scanline + 1 < cinfo.output_height) {
    jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1 - cinfo.output_scanline);
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, band, 1) == 0) {
      fprintf(stderr, "JPEG decoder returned no row\n");
      longjmp(err.jump, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  free(row);
  return IMAGE_ROWS_DONE;
}

// ---- PNG ----

int PngRows(FILE* stream, ImageRowSink* sink) {
  PngReadState state;
  if (PngReaderInit(stream, &state) != PNG_STEP_OK) return IMAGE_ROWS_FAILED;
  uint8_t* volatile row = nullptr;
  if (setjmp(png_jmpbuf(state.png))) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    free(row);
    return IMAGE_ROWS_FAILED;
  }
  // Interlaced rows only come whole after the last pass: read whole instead.
  if (png_get_interlace_type(state.png, state.info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    return IMAGE_ROWS_DECLINED;
  }
  PngReaderSetTransforms(&state, PNG_DISPLAY_EXPONENT);
  png_read_update_info(state.png, state.info);
  const size_t bytesPerRow = png_get_rowbytes(state.png, state.info);
  const int outChannels = png_get_channels(state.png, state.info);
  const int width = static_cast<int>(state.width);
  const int height = static_cast<int>(state.height);
  ImageRegion want;
  if (outChannels != 3 || bytesPerRow < static_cast<size_t>(width) * outChannels ||
      !sink->Begin(width, height, 3, &want) || !RegionInside(want, width, height)) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    return IMAGE_ROWS_DECLINED;
  }
  row = static_cast<uint8_t*>(malloc(bytesPerRow));
  if (row == nullptr) {
    NoteImageReadOutOfMemory();
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    return IMAGE_ROWS_FAILED;
  }
  // Every row is read, and the chunks after the image data, as the
  // whole-picture reader reads them: damage below the rectangle fails the
  // read the same way.
  for (int y = 0; y < height; ++y) {
    png_read_row(state.png, row, nullptr);
    if (y >= want.y && y < want.y + want.height) sink->Row(row + static_cast<size_t>(want.x) * 3);
  }
  png_read_end(state.png, nullptr);
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  free(row);
  return IMAGE_ROWS_DONE;
}

}  // namespace

int ReadImageRows(const char* path, ImageRowSink* sink, ImageReadFailure* failure) {
  if (failure != nullptr) *failure = IMAGE_READ_OK;
  const ImageType type = ImageFileType(path);
  if (type != IMG_JPEG && type != IMG_PNG && type != IMG_TIFF) return IMAGE_ROWS_DECLINED;
  ClearImageReadNote();
  int result = IMAGE_ROWS_FAILED;
  if (type == IMG_TIFF) {
    result = ReadTiffRows(path, sink);
  } else {
    codec::UniqueFile file = codec::OpenInputFile(path);
    if (file) result = type == IMG_JPEG ? JpegRows(file.get(), sink) : PngRows(file.get(), sink);
  }
  if (result == IMAGE_ROWS_FAILED && failure != nullptr) *failure = ExplainImageReadFailure(path);
  return result;
}
