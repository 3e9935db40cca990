// Binary files: the program's stand-in for the framework's file object, and the
// framework's "file error report" (a message naming the file and the system's
// error text, shown through one replaceable function).
//
// A File is used by one thread at a time. Reads and writes retry on EINTR and on
// short transfers. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What failed, on which file, with which errno.
struct FileError {
  enum class Op { None, Open, Read, Write, Seek, Flush, Rename, Remove };
  Op op = Op::None;
  std::string path;
  int error = 0;  // errno value
  explicit operator bool() const { return op != Op::None; }
};

// The text the framework would show for a file error, in the current language.
std::string FileErrorText(const FileError& e);

// True when a write failed because the medium takes no writes at all: it is
// full (ENOSPC, EDQUOT, or EFBIG past the process's file-size limit),
// write-protected (EROFS), or refuses writing here (EACCES, EPERM; a full FAT
// stick through the FUSE driver answers EPERM). Such a failure says nothing
// about the data: the same write succeeds once there is room.
bool MediumTakesNoWrites(int error);

// Shows the report of a file error through the current reporter. The default
// reporter writes the text to standard error; the window layer installs one
// that shows a message box, and tests install a recorder.
void ReportFileError(const FileError& e);
using FileErrorReporter = std::function<void(const FileError&, const std::string& text)>;
// Installs a reporter and returns the previous one. An empty function restores the default.
FileErrorReporter SetFileErrorReporter(FileErrorReporter reporter);
// A reporter for the errors reported on the calling thread alone, used in
// place of the process's one while set (a worker hands its errors to the
// window's thread this way; empty: none). Returns the one it replaces.
FileErrorReporter SetThreadFileErrorReporter(FileErrorReporter reporter);

class File {
 public:
  enum Mode : unsigned {
    kRead = 1,          // open an existing file for reading
    kWrite = 2,         // open for writing
    kCreate = 4,        // create, truncating an existing file
    kExclusive = 8,     // with kCreate: fail when the name exists
    kNoFollow = 16,     // refuse a symbolic link as the last path component
    kRegularOnly = 32,  // with kRead alone: refuse anything but a regular file
                        // (after links), opening without blocking on a pipe or device
  };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens path with the given mode bits; permissions apply to a created file
  // (before the umask). Returns false and fills error() on failure.
  bool Open(const std::string& path, unsigned mode, unsigned permissions = 0644);
  // Takes ownership of an open descriptor.
  void Adopt(int fd, const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Reads up to n bytes; fewer only at the end of the file. Returns the count,
  // or -1 on a read error (error() filled).
  long long Read(void* buf, std::size_t n);
  // Writes all n bytes. Returns false on failure (error() filled).
  bool Write(const void* buf, std::size_t n);
  // Length of the file in bytes, or -1.
  long long Length();
  bool Seek(std::uint64_t offset);
  // Flushes the file's data to the device (fsync).
  bool Flush();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const FileError& error() const { return error_; }

 private:
  void Fail(FileError::Op op, int err);
  int fd_ = -1;
  std::string path_;
  FileError error_;
};

// Opens path for reading only when it is a regular file, with or without links
// on the way: a named pipe, a device or a socket (or a link to one) is refused
// without blocking and without reading from it, a folder too. The opened file
// reads normally (blocking). Returns false with file->error() filled: the
// open's errno, EISDIR for a folder, EINVAL for anything else that is not a
// regular file. This is the one way outside files that are only read are opened
// (screens, encrypted files).
bool OpenRegularFileForReading(const std::string& path, File* file);

// Writes a file that replaces another: the data goes to a temporary file in the
// same folder, which Commit() flushes and renames over the target. Until Commit
// succeeds the target is untouched; an uncommitted temporary is removed when the
// object is destroyed or Abandon() is called. Errors of the file's writes name
// the target.
//
// The temporary is "." + target name without its leading dots (up to 200
// bytes; "file" for a name of dots only) + "." + owner + "." + 12 lower-case
// hexadecimal digits + ".tmp", so that it never begins with "..", the owner
// being
// "<process id>-<boot tag>": the writer's process id and the first 8
// hexadecimal digits of the id the kernel gives this boot (00000000 when
// there is none). The owner tells a later run whether the writer can still be
// alive (RemoveAbandonedTemporaries).
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target, unsigned permissions = 0644);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file. Returns false (error() filled) on failure.
  bool Open();
  File& file() { return file_; }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }
  // Flushes, closes and renames over the target. Returns false and removes the
  // temporary on failure.
  bool Commit();
  // As Commit, for a target that must not exist yet: an existing target is
  // never replaced (false, errno EEXIST in error(), the temporary removed).
  // Where the file system cannot rename without replacing (FAT through
  // FUSE), a hard link does it; where it has no hard links either (FAT), the
  // target is looked for right before the rename, which holds only where
  // nothing else writes the folder at that moment (a caller's lock).
  bool CommitNew();
  void Abandon();
  const FileError& error() const { return error_; }

 private:
  std::string target_;
  std::string temp_;
  unsigned permissions_;
  File file_;
  FileError error_;
  bool committed_ = false;
  bool CommitAs(bool replace);
};

// The owner part of this process's temporary names ("<pid>-<boot tag>").
std::string TemporaryOwnerTag();

// True when name is a ReplacingFile temporary that carries its owner (a
// process id as getpid() writes it, no leading zero, within the kernel's
// limit); *pid and *boot receive the owner's process id and boot tag. The
// names of earlier versions, which kept a hidden target's dot
// ("..selvane-id.<owner>.<digits>.tmp"), are recognised as well.
bool ParseTemporaryName(const std::string& name, long* pid, std::string* boot);

// Removes from folder the temporaries that interrupted ReplacingFile writes
// left (the writer was killed, or lost its power, before it could commit or
// remove them). Only a name that carries an owner is considered, only a
// regular file of this user, never a link, and only when the writer is gone
// for certain: written in this boot by a process that no longer exists, or
// written in another boot (or on another machine) and untouched for
// max_idle_seconds; and never while its writer's lock is held (a writer
// keeps its temporary locked until it is complete: a live writer whose process id
// this process cannot see is still known). Anything else stays, whoever's it
// may be. Returns the number of files removed.
int RemoveAbandonedTemporaries(const std::string& folder, long long max_idle_seconds = 24 * 60 * 60);

// Replaces path with the given bytes through a ReplacingFile. Returns false on
// failure, leaving an existing file whole.
bool ReplaceFileContents(const std::string& path, const void* data, std::size_t n,
                         unsigned permissions = 0644, FileError* error = nullptr);

// Reads a whole file, refusing files larger than max_bytes. Returns false on failure.
bool ReadWholeFile(const std::string& path, std::string* out, std::uint64_t max_bytes,
                   FileError* error = nullptr);

}  // namespace platform
