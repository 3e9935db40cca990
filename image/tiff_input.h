// TIFF files opened for reading through procedures of the library's own over
// the file descriptor: libtiff never maps the file (its pages would count as
// the reader's memory beside the picture), and every byte read from the
// file, by libtiff or by the reader's own strip reads, is counted, as is
// every byte the reader hands to a strip decoder. A reader may set a budget
// of bytes that both count against: a read or a hand-over past it fails, so
// that no file makes its strips read or decoded again and again beyond what
// it holds. Internal to the image library. Any thread; a handle belongs to
// one thread at a time.
//
// libtiff's errors and warnings about a handle of these (and of the handles
// for writing below) are the handle's own, never the library-wide handlers'
// lines: a decoder that warns once per row would otherwise write a line per
// row to the standard error stream. They are counted; the first few are
// printed and kept; past a bound the handle is taken as damaged (said in one
// line, with the first message kept), and from then on every read from its
// file, write to it and hand-over to its decoders fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image_raii.h"

namespace codec {

// A handle reading the file, or null when it is no regular file or libtiff
// cannot read its header (libtiff has said why). No budget at first.
raii::UniqueTiff OpenTiffInput(const char* path);

// The size of the file of a handle from OpenTiffInput.
uint64_t TiffInputSize(TIFF* tif);

// Bytes read so far from the file of a handle from OpenTiffInput.
uint64_t TiffInputBytesRead(TIFF* tif);

// From now on at most `more` further bytes may be read from the file or
// handed to its decoders together; a read or a hand-over past them fails
// (with a message on the standard error stream).
void SetTiffInputBudget(TIFF* tif, uint64_t more);

// What is left of the budget.
uint64_t TiffInputBudgetLeft(TIFF* tif);

// Takes n bytes that the reader hands to a decoder (or walks through for
// it) from the budget: a stretch that several strips point at counts once
// for each. False (with a message, said once) past the budget.
bool TakeTiffDecoderBytes(TIFF* tif, uint64_t n);

// From now on at most `more` bytes may be handed to the decoders again: bytes
// of the file that an earlier hand-over of the same read took in already.
// They count apart from the budget above, which then bounds what the file
// holds, so that a stretch that every strip hands its decoder costs the
// decoders no more than this. No bound at first.
void SetTiffRepeatBudget(TIFF* tif, uint64_t more);

// Takes n bytes handed to a decoder again from that bound. False (with a
// message, said once) past it.
bool TakeTiffRepeatedDecoderBytes(TIFF* tif, uint64_t n);

// While quiet, libtiff's errors and warnings about the handle are neither
// printed nor counted: for a trial decode whose failure the reader handles
// itself.
void SetTiffInputQuiet(TIFF* tif, bool quiet);

// Messages a handle takes before it is damaged, at first.
inline constexpr uint64_t kTiffMessageBound = 4096;

// libtiff's errors and warnings counted so far about a handle from
// OpenTiffInput or OpenTiffOutput.
uint64_t TiffMessageCount(TIFF* tif);

// Whether those messages went past the handle's bound.
bool TiffInputDamaged(TIFF* tif);

// Raises the bound by `more` messages: a reader may allow a few for each row
// of a picture, as a long fax page may warn about many of its rows.
void AllowTiffMessages(TIFF* tif, uint64_t more);

// A handle writing a new TIFF file at path (created, or emptied), or null
// (said why). Its messages are handled as those of a reading handle.
raii::UniqueTiff OpenTiffOutput(const char* path);

// The same on an open descriptor, which the handle closes; on failure (null)
// the descriptor stays the caller's. name is for libtiff's messages.
raii::UniqueTiff OpenTiffOutputOnDescriptor(int fd, const char* name);

// A handle writing through the caller's procedures on client (a buffered
// page file, say), its messages handled as above; null when libtiff cannot
// start it, and close is then not called.
raii::UniqueTiff OpenTiffOutputThrough(const char* name, thandle_t client, TIFFReadWriteProc read,
                                       TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close,
                                       TIFFSizeProc size);

// Reads size bytes at offset of the file, counted and within the budget.
// False (with a message) on a short read, past the file's end or the budget.
bool TiffInputReadAt(TIFF* tif, uint64_t offset, void* into, size_t size);

// Bytes read from TIFF files opened with OpenTiffInput on the calling thread
// since it started: for tests and benchmarks that compare what a read cost.
uint64_t TiffBytesReadOnThisThread();

// Bytes handed to decoders by TakeTiffDecoderBytes and
// TakeTiffRepeatedDecoderBytes on the calling thread since it started, for
// the same tests and benchmarks.
uint64_t TiffDecoderBytesOnThisThread();

}  // namespace codec
