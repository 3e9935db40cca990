// One running instance per data folder: an exclusive, non-blocking lock
// (flock) on a lock file whose name is derived from the data folder's path
// and the kind of program (the file manager and the editor each hold their
// own lock on the one data folder they share).
// The lock lives as long as the object that took it, and the kernel drops it
// when the process ends in any way, so a crash never leaves a stale lock.
//
// The lock file sits in a folder private to the user: $XDG_RUNTIME_DIR when
// it is set to an absolute folder, else /tmp/selv-<uid> (made 0700 and checked
// to be ours). It is created 0600 without following links and never deleted.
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

  // Takes the lock of kind for data_folder. lock_folder names the folder for
  // the lock file ("" for the default above; tests pass their own). Returns
  // false with errno EWOULDBLOCK when another holder has it, or with the
  // errno of the failure when the lock file cannot be made.
  bool Acquire(const std::string& data_folder, const std::string& lock_folder = "",
               const std::string& kind = kFileManagerKind);
  bool held() const { return fd_ >= 0; }
  void Release();

  // The default folder for lock files, made private if needed; "" on failure.
  static std::string DefaultLockFolder();
  // The lock file's name for a data folder: the kind, "-", 16 hexadecimal
  // digits of the 64-bit FNV-1a hash of the folder's path (made absolute and,
  // where it exists, with links resolved; trailing "/" removed) and ".lock".
  static std::string LockFileName(const std::string& data_folder, const std::string& kind = kFileManagerKind);

  // The kinds of the two programs.
  static constexpr const char* kFileManagerKind = "selv";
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
