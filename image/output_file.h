// Safe replacement of output files for the file-to-file conversions and the
// page splitters: the result is written under a temporary name beside the
// target and renamed over it only when it is complete, so a failed write never
// leaves a truncated file where a good one was. Also the test that refuses
// writing a file onto itself. Plain functions and a scoped object; any thread.
#pragma once

#include <string>

// True when both paths exist and name the same file (same device and inode,
// links followed).
bool IsSameFile(const char* a, const char* b);

// A temporary file beside the target, removed again unless Commit renames it
// over the target. The temporary's name is short and fixed in length (a
// hidden prefix and a random part), so any name the folder takes can be
// replaced, however long it is. The temporary is held open from its creation
// and written only through that descriptor: whoever can write in the folder
// may put a link in its place, but the result never goes through it, and
// Commit then fails instead of putting the stranger's entry at the target.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // For a target the caller named: a link there is followed, so the file it
  // points to is replaced and the link stays; an existing target that is not
  // a regular file (a device, a pipe) is written directly, as there is
  // nothing to keep whole. Creates the temporary file (empty); false when it
  // cannot be created. A path to an open descriptor of this process (the
  // path() of another ReplacementFile) is written in place: the file is
  // already a temporary, with no name of its own to keep whole.
  bool Open(const char* target);
  // For a name the library makes itself (a page file of a split): whatever
  // stands at the name, a link or a pipe included, is replaced as a
  // directory entry by Commit and never written through. False for a folder
  // at the name, or when the temporary cannot be created.
  bool OpenOwnName(const char* name);
  // The path to write the result to: for a temporary, the path of the
  // descriptor held open (/proc/self/fd/N), which opens that very file
  // whatever now stands at its name (the name itself where /proc is not
  // mounted).
  const char* path() const { return writePath_.c_str(); }
  // A new descriptor of the temporary for writing, emptied (the caller closes
  // it); -1 when there is none. Only after Open or OpenOwnName made a
  // temporary.
  int OpenTemporaryForWriting() const;
  // Puts the result in place of the target. False (temporary removed) when
  // the temporary's name no longer holds the file written, or the rename
  // fails.
  bool Commit();

 private:
  bool CreateTemporary(const std::string& target, bool keepMode, unsigned mode);

  // True when the temporary's name still holds the file the descriptor has.
  bool TemporaryInPlace() const;

  std::string target_;
  std::string temporaryName_;  // the temporary's entry in the target's folder
  std::string writePath_;
  int descriptor_ = -1;        // the temporary, open for reading and writing
  bool temporary_ = false;
  bool done_ = false;
};
