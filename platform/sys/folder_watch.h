// Change notifications for one folder (inotify): names created, deleted or
// moved in or out, contents modified, attributes or times changed, and the
// folder itself removed or moved. Sub-folders are not watched. Waits are
// bounded so that a watching thread can look at its stop flag between them
// (the programs wait in one-second slices).
//
// Changes are coalesced: one Wait reports that something changed since the
// last Wait or Drain, not what. Telling the program's own writes apart is the
// caller's business; Drain() discards what is pending, for example right after
// the program changed the folder itself.
//
// Thread rules: one FolderWatch is used by one thread at a time (the watching
// thread); it holds a descriptor that is closed on Stop or destruction.
#pragma once

#include <string>

namespace platform {

class FolderWatch {
 public:
  enum class WaitResult { kChanged, kTimeout, kError };

  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching folder, dropping any earlier watch of this object. A link
  // to a folder is followed. Returns false (errno set: ENOENT, ENOTDIR, ...)
  // when the folder cannot be watched; the object is then not watching.
  bool Start(const std::string& folder);
  void Stop();
  bool watching() const { return fd_ >= 0; }

  // Waits at most timeout_ms milliseconds (0: only looks) for a change and
  // consumes every change pending. kError when not watching or when waiting
  // failed (errno set). After the folder itself was removed or moved, the
  // change is reported once and later waits time out: Start again to follow
  // another folder.
  WaitResult Wait(int timeout_ms);

  // Discards every change pending now. Returns false when not watching.
  bool Drain();

 private:
  // Reads and discards every pending event; returns false on a read error.
  bool ReadAll(bool* any);
  int fd_ = -1;
};

}  // namespace platform
