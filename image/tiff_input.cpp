#include "image/tiff_input.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "image/codec_util.h"

namespace codec {
namespace {

thread_local uint64_t t_bytesRead = 0;
thread_local uint64_t t_bytesDecoded = 0;

// The client data of a handle: the descriptor, the file's size and what has
// been read of it and handed to its decoders.
struct TiffSource {
  int fd = -1;
  uint64_t size = 0;
  uint64_t read = 0;
  uint64_t decoded = 0;
  uint64_t budget = UINT64_MAX;        // most bytes `read + decoded` may reach
  uint64_t repeated = 0;               // bytes handed to decoders again
  uint64_t repeatBudget = UINT64_MAX;  // most bytes `repeated` may reach
  bool told = false;                   // a budget's message was printed
  bool quiet = false;                  // libtiff's messages are not printed
};

TiffSource* SourceOf(TIFF* tif) { return static_cast<TiffSource*>(TIFFClientdata(tif)); }

uint64_t Spent(const TiffSource* s) { return s->read + s->decoded; }

enum class Work { kRead, kDecode, kRepeat };

// Takes n bytes of the budget for reading or decoding; false (said once)
// when they are not there.
bool Take(TiffSource* s, uint64_t n, Work work) {
  const bool over = work == Work::kRepeat ? n > s->repeatBudget - s->repeated : n > s->budget - Spent(s);
  if (over) {
    if (!s->told) {
      if (work == Work::kRead) {
        fprintf(stderr,
                "TIFF file of %" PRIu64 " bytes asks for more than %" PRIu64
                " bytes to be read: its strips point over one another again and again; taken as damaged\n",
                s->size, s->budget);
      } else if (work == Work::kRepeat) {
        fprintf(stderr,
                "TIFF file of %" PRIu64 " bytes asks its decoders to work through more than %" PRIu64
                " bytes of it again: its strips point at one stretch decoded again for each; taken as damaged\n",
                s->size, s->repeatBudget);
      } else {
        fprintf(stderr,
                "TIFF file of %" PRIu64 " bytes asks its decoders to work through more than %" PRIu64
                " bytes: its strips point at one stretch decoded again for each; taken as damaged\n",
                s->size, s->budget);
      }
      s->told = true;
    }
    return false;
  }
  if (work == Work::kRead) {
    s->read += n;
    t_bytesRead += n;
  } else {
    (work == Work::kRepeat ? s->repeated : s->decoded) += n;
    t_bytesDecoded += n;
  }
  return true;
}

// libtiff's errors and warnings about a handle of ours: swallowed while the
// handle is quiet, else left to the library's own handlers.
int MessageHandler(TIFF*, void* user, const char*, const char*, va_list) {
  return static_cast<TiffSource*>(user)->quiet ? 1 : 0;
}

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size < 0) return -1;
  // What is there to read is counted, not what is asked: a count past the
  // file's end reads only up to it.
  const off_t at = lseek(s->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  uint64_t want = static_cast<uint64_t>(size);
  const uint64_t left = static_cast<uint64_t>(at) < s->size ? s->size - static_cast<uint64_t>(at) : 0;
  if (want > left) want = left;
  if (!Take(s, want, Work::kRead)) return -1;
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::read(s->fd, static_cast<char*>(buf) + done, static_cast<size_t>(want - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<tmsize_t>(done);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  const off_t at = lseek(s->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t h) {
  auto* s = static_cast<TiffSource*>(h);
  const int r = ::close(s->fd);
  delete s;
  return r;
}

toff_t SizeProc(thandle_t h) { return static_cast<TiffSource*>(h)->size; }

// Never mapped: the handles are opened with "m" and these are not called.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

raii::UniqueTiff OpenTiffInput(const char* path) {
  const int fd = OpenInputDescriptor(path);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* source = new TiffSource;
  source->fd = fd;
  source->size = static_cast<uint64_t>(st.st_size);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    CloseProc(source);
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, MessageHandler, source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, MessageHandler, source);
  TIFF* tif = TIFFClientOpenExt(path, "rm", source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    CloseProc(source);  // libtiff closes the source only of a handle it opened
    return nullptr;
  }
  TIFFSetFileno(tif, fd);  // for those who ask the handle for its file
  return raii::UniqueTiff(tif);
}

uint64_t TiffInputSize(TIFF* tif) { return SourceOf(tif)->size; }

uint64_t TiffInputBytesRead(TIFF* tif) { return SourceOf(tif)->read; }

void SetTiffInputBudget(TIFF* tif, uint64_t more) {
  TiffSource* s = SourceOf(tif);
  s->budget = more > UINT64_MAX - Spent(s) ? UINT64_MAX : Spent(s) + more;
}

uint64_t TiffInputBudgetLeft(TIFF* tif) {
  const TiffSource* s = SourceOf(tif);
  return s->budget - Spent(s);
}

bool TakeTiffDecoderBytes(TIFF* tif, uint64_t n) { return Take(SourceOf(tif), n, Work::kDecode); }

void SetTiffRepeatBudget(TIFF* tif, uint64_t more) {
  TiffSource* s = SourceOf(tif);
  s->repeatBudget = more > UINT64_MAX - s->repeated ? UINT64_MAX : s->repeated + more;
}

bool TakeTiffRepeatedDecoderBytes(TIFF* tif, uint64_t n) { return Take(SourceOf(tif), n, Work::kRepeat); }

void SetTiffInputQuiet(TIFF* tif, bool quiet) { SourceOf(tif)->quiet = quiet; }

bool TiffInputReadAt(TIFF* tif, uint64_t offset, void* into, size_t size) {
  TiffSource* s = SourceOf(tif);
  if (offset > s->size || size > s->size - offset) {
    fprintf(stderr, "TIFF strip of %zu bytes at %" PRIu64 " lies past the end of the file\n", size, offset);
    return false;
  }
  if (!Take(s, size, Work::kRead)) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(s->fd, static_cast<char*>(into) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fprintf(stderr, "read error in TIFF strip at %" PRIu64 "\n", offset + done);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

uint64_t TiffBytesReadOnThisThread() { return t_bytesRead; }

uint64_t TiffDecoderBytesOnThisThread() { return t_bytesDecoded; }

}  // namespace codec
