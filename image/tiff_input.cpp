#include "image/tiff_input.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/codec_util.h"

namespace codec {
namespace {

thread_local uint64_t t_bytesRead = 0;
thread_local uint64_t t_bytesDecoded = 0;

// libtiff's messages about a handle printed before the rest are only counted.
constexpr uint64_t kShownMessages = 3;

// The client data of a handle: the descriptor, the file's size and what has
// been read of it and handed to its decoders, and libtiff's messages about
// it. A handle for writing uses the descriptor and the messages only.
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
  uint64_t messages = 0;               // libtiff's messages counted
  uint64_t messageBound = kTiffMessageBound;
  bool damaged = false;                // past messageBound
  std::string firstMessage;            // kept for the reason of the damage
  // A handle writing through the caller's procedures (OpenTiffOutputThrough):
  // the source then only counts messages and hands every call on.
  thandle_t client = nullptr;
  TIFFReadWriteProc clientRead = nullptr;
  TIFFReadWriteProc clientWrite = nullptr;
  TIFFSeekProc clientSeek = nullptr;
  TIFFCloseProc clientClose = nullptr;
  TIFFSizeProc clientSize = nullptr;
};

// The client data of the handles open, for the library-wide handlers, which
// are handed only that: a message that reaches them about a handle of ours
// is still the handle's own.
std::mutex g_sourcesLock;
std::unordered_set<const void*> g_sources;

void Register(TiffSource* s) {
  std::lock_guard<std::mutex> hold(g_sourcesLock);
  g_sources.insert(s);
}

void Unregister(TiffSource* s) {
  std::lock_guard<std::mutex> hold(g_sourcesLock);
  g_sources.erase(s);
}

TiffSource* SourceOf(TIFF* tif) { return static_cast<TiffSource*>(TIFFClientdata(tif)); }

uint64_t Spent(const TiffSource* s) { return s->read + s->decoded; }

enum class Work { kRead, kDecode, kRepeat };

// Takes n bytes of the budget for reading or decoding; false (said once)
// when they are not there, and always once the handle is damaged.
bool Take(TiffSource* s, uint64_t n, Work work) {
  if (s->damaged) return false;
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

// One of libtiff's messages as its own handlers print it, without the line
// break.
std::string FormatMessage(const char* module, const char* fmt, va_list ap, bool warning) {
  std::string line;
  if (module != nullptr) line = std::string(module) + ": ";
  if (warning) line += "Warning, ";
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  return line + text + ".";
}

// A message of libtiff about a handle of ours: swallowed while the handle is
// quiet; else counted, printed while it is among the first few, and past the
// bound the handle is damaged. Only the first few are formatted: the rest
// cost a count.
void Note(TiffSource* s, const char* module, const char* fmt, va_list ap, bool warning) {
  if (s->quiet) return;
  ++s->messages;
  if (s->messages <= kShownMessages) {
    const std::string line = FormatMessage(module, fmt, ap, warning);
    fprintf(stderr, "%s\n", line.c_str());
    if (s->firstMessage.empty()) s->firstMessage = line;
  }
  if (!s->damaged && s->messages > s->messageBound) {
    s->damaged = true;
    fprintf(stderr,
            "TIFF file with more than %" PRIu64 " errors and warnings about it, the first: %s Taken as damaged\n",
            s->messageBound, s->firstMessage.c_str());
  }
}

int WarningHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  Note(static_cast<TiffSource*>(user), module, fmt, ap, true);
  return 1;  // handled: the library-wide handlers are not called
}

int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  Note(static_cast<TiffSource*>(user), module, fmt, ap, false);
  return 1;
}

// The library-wide handlers, for the calls of libtiff that pass only the
// handle's client data: a handle of ours takes the message as its own;
// anything else is printed as libtiff's own handlers print it.
void LibraryMessage(thandle_t client, const char* module, const char* fmt, va_list ap, bool warning) {
  {
    std::lock_guard<std::mutex> hold(g_sourcesLock);
    if (client != nullptr && g_sources.count(client) != 0) {
      Note(static_cast<TiffSource*>(client), module, fmt, ap, warning);
      return;
    }
  }
  fprintf(stderr, "%s\n", FormatMessage(module, fmt, ap, warning).c_str());
}

void LibraryWarning(thandle_t client, const char* module, const char* fmt, va_list ap) {
  LibraryMessage(client, module, fmt, ap, true);
}

void LibraryError(thandle_t client, const char* module, const char* fmt, va_list ap) {
  LibraryMessage(client, module, fmt, ap, false);
}

// Puts the library-wide handlers in place, once for the process (before the
// first handle of ours opens): the handlers without client data are taken
// away, since they cannot tell whose a message is.
void InstallLibraryHandlers() {
  static const bool installed = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandlerExt(LibraryWarning);
    TIFFSetErrorHandlerExt(LibraryError);
    return true;
  }();
  (void)installed;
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
  // A read refused (past the budget, or the handle damaged) reads nothing
  // rather than failing: libtiff's strip read counts a failed read as -1
  // bytes read and clears its buffer from one byte before it.
  if (!Take(s, want, Work::kRead)) return 0;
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
  Unregister(s);
  const int r = s->fd >= 0 ? ::close(s->fd) : 0;
  delete s;
  return r;
}

toff_t SizeProc(thandle_t h) { return static_cast<TiffSource*>(h)->size; }

// Never mapped: the handles are opened with "m" and these are not called.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The procedures of a handle for writing: plain reads and writes of the
// descriptor, which fail once the handle is damaged.
tmsize_t OutputReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size < 0 || s->damaged) return -1;
  ssize_t n;
  do {
    n = ::read(s->fd, buf, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  return static_cast<tmsize_t>(n);
}

tmsize_t OutputWriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size < 0 || s->damaged) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(size)) {
    const ssize_t n = ::write(s->fd, static_cast<const char*>(buf) + done, static_cast<size_t>(size) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return size;
}

toff_t OutputSizeProc(thandle_t h) {
  struct stat st;
  return fstat(static_cast<TiffSource*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

tmsize_t ThroughReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  return s->damaged ? -1 : s->clientRead(s->client, buf, size);
}
tmsize_t ThroughWriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  return s->damaged ? -1 : s->clientWrite(s->client, buf, size);
}
toff_t ThroughSeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  return s->clientSeek(s->client, offset, whence);
}
int ThroughCloseProc(thandle_t h) {
  auto* s = static_cast<TiffSource*>(h);
  Unregister(s);
  const int r = s->clientClose(s->client);
  delete s;
  return r;
}
toff_t ThroughSizeProc(thandle_t h) {
  auto* s = static_cast<TiffSource*>(h);
  return s->clientSize(s->client);
}

// Opens a handle on the source, registered, with the handle's own message
// handlers; null when libtiff cannot (the source is then deleted, and its
// descriptor closed unless the caller keeps it).
TIFF* OpenWithOwnMessages(TiffSource* source, const char* name, const char* mode, bool output,
                          bool keepFdOnFailure = false) {
  InstallLibraryHandlers();
  Register(source);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    if (keepFdOnFailure) source->fd = -1;
    CloseProc(source);
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, source);
  TIFF* tif = source->client != nullptr
                  ? TIFFClientOpenExt(name, mode, source, ThroughReadProc, ThroughWriteProc, ThroughSeekProc,
                                      ThroughCloseProc, ThroughSizeProc, MapProc, UnmapProc, options)
              : output ? TIFFClientOpenExt(name, mode, source, OutputReadProc, OutputWriteProc, SeekProc, CloseProc,
                                           OutputSizeProc, MapProc, UnmapProc, options)
                       : TIFFClientOpenExt(name, mode, source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                           MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    if (keepFdOnFailure) source->fd = -1;
    CloseProc(source);  // libtiff closes the source only of a handle it opened
    return nullptr;
  }
  TIFFSetFileno(tif, source->fd);  // for those who ask the handle for its file
  return tif;
}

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
  return raii::UniqueTiff(OpenWithOwnMessages(source, path, "rm", false));
}

raii::UniqueTiff OpenTiffOutput(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    fprintf(stderr, "%s: Cannot open: %s.\n", path, strerror(errno));
    return nullptr;
  }
  auto* source = new TiffSource;
  source->fd = fd;
  return raii::UniqueTiff(OpenWithOwnMessages(source, path, "wm", true));
}

raii::UniqueTiff OpenTiffOutputOnDescriptor(int fd, const char* name) {
  auto* source = new TiffSource;
  source->fd = fd;
  return raii::UniqueTiff(OpenWithOwnMessages(source, name, "wm", true, true));
}

raii::UniqueTiff OpenTiffOutputThrough(const char* name, thandle_t client, TIFFReadWriteProc read,
                                       TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close,
                                       TIFFSizeProc size) {
  auto* source = new TiffSource;
  source->client = client;
  source->clientRead = read;
  source->clientWrite = write;
  source->clientSeek = seek;
  source->clientClose = close;
  source->clientSize = size;
  return raii::UniqueTiff(OpenWithOwnMessages(source, name, "wm", true, true));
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

uint64_t TiffMessageCount(TIFF* tif) { return SourceOf(tif)->messages; }

bool TiffInputDamaged(TIFF* tif) { return SourceOf(tif)->damaged; }

void AllowTiffMessages(TIFF* tif, uint64_t more) {
  TiffSource* s = SourceOf(tif);
  s->messageBound = more > UINT64_MAX - s->messageBound ? UINT64_MAX : s->messageBound + more;
}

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
