// Safe replacement of output files for the file-to-file conversions: the
// result is written under a temporary name beside the target and renamed over
// it only when it is complete, so a failed conversion never leaves a truncated
// file where a good one was. Also the test that refuses writing a file onto
// itself. Plain functions and a scoped object; any thread.
#pragma once

#include <string>

// True when both paths exist and name the same file (same device and inode,
// links followed).
bool IsSameFile(const char* a, const char* b);

// A temporary file beside the target, removed again unless Commit renames it
// over the target. An existing target that is not a regular file (a device, a
// pipe) is written directly: there is nothing to keep whole.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Creates the temporary file (empty). False when it cannot be created.
  bool Open(const char* target);
  // The path to write the result to.
  const char* path() const { return writePath_.c_str(); }
  // Puts the result in place of the target. False (temporary removed) when
  // the rename fails.
  bool Commit();

 private:
  std::string target_;
  std::string writePath_;
  bool temporary_ = false;
  bool done_ = false;
};
