// One running instance per data folder: an exclusive, non-blocking lock
// (flock) on a lock file inside the data folder itself, one file per kind of
// program (the file manager and the editor each hold their own lock on the
// one data folder they share). Because the lock lives in the folder, any two
// starts on one folder meet at the same file whatever their environment
// (runtime folder, user, the path the folder is reached by).
// The lock lives as long as the object that took it, and the kernel drops it
// when the process ends in any way, so a crash never leaves a stale lock.
//
// The lock file is created 0600 without following links and never deleted;
// a name taken by a link or by anything but a regular file is refused. The
// data folder itself is left to the user record's lock (the KeyGlyph engine
// locks the folder), which this one never meets.
//
// Thread rules: one object is used by one thread at a time. A second lock on
// the same data folder fails whether it is taken in another process or in
// this one through another object.
#pragma once

#include <string>

namespace platform {

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();  // releases the lock
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Takes the lock of kind for data_folder. Returns false with errno
  // EWOULDBLOCK when another holder has it; with the errno of the failure
  // when the lock file cannot be opened (ENOENT for a missing folder, ELOOP
  // for a link, EINVAL for a name that is not a regular file) or when the
  // file system refuses locks (ENOLCK, EOPNOTSUPP and the like).
  bool Acquire(const std::string& data_folder, const std::string& kind = kFileManagerKind);
  bool held() const { return fd_ >= 0; }
  void Release();

  // The lock file of a kind inside the data folder: "." + kind + ".lock".
  static std::string LockFileName(const std::string& kind = kFileManagerKind);

  // The kinds of the two programs.
  static constexpr const char* kFileManagerKind = "selvane";
  static constexpr const char* kEditorKind = "sigil_crafter3";

 private:
  int fd_ = -1;
};

// True when another holder (another process, or another open of it in this
// one) has an exclusive flock on path, a folder or a file: a shared lock
// cannot be had without waiting. The probe's own lock is dropped at once.
// False when path cannot be opened.
bool LockedByAnother(const std::string& path);

}  // namespace platform
