// Who holds files open, as the processes' descriptors show it (/proc/*/fd,
// or /proc/*/task/*/fd where a process's first thread has ended):
// the plaintext ledger's gate asks it before a private folder may go, and the
// edit watch asks it whether a program still uses a plaintext. Processes of
// other users cannot be looked at and do not count.
//
// It only reads /proc and the folder's entries; it never opens a file of the
// folder, never follows a link, and never changes anything. Above all it asks
// no file system but the folder's own: a descriptor's link text and its
// fdinfo (mount id, inode number) come from the kernel's records, so a
// process holding a file of a mount that no longer answers (a network share
// whose server is gone, a FUSE daemon that hangs) cannot stop it. A process
// of this mount namespace holds one of our files when its link names one of
// our paths (the real one, or through a bind mount) and fdinfo agrees; for a
// process of another namespace, whose paths are its own, the mount and inode
// decide, and only a descriptor already known to be on the folder's file
// system is looked at with a stat.
//
// Kernels before 5.14 write no inode line into fdinfo. There the mount id
// alone decides which descriptors may be ours: one on a mount of another file
// system is not, and is never looked at; one on a mount of ours is looked at
// with a stat through /proc/PID/fd/N, which asks only our own file system.
// A descriptor that cannot be told apart (no mount id, a record or a stat
// that fails while the descriptor may still be open) counts as holding the
// file: a file is never taken for free because the kernel said too little.
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "filemanager/plaintext_ledger.h"

namespace filemanager {

// What the record of a descriptor (/proc/PID/fdinfo/N) says of it: the
// mount it was opened through ("mnt_id:", since Linux 3.15) and its inode
// number ("ino:", since Linux 5.14). A field is known only when its line
// holds one decimal number (blanks around it allowed) and no other line of
// the same key says otherwise; other lines are passed over.
struct DescriptorInfo {
  bool mountKnown = false;
  unsigned long mount = 0;
  bool inodeKnown = false;
  unsigned long long inode = 0;
};
DescriptorInfo ParseDescriptorInfo(std::string_view text);

// True when a process holds this file open (one of its descriptors is it).
bool FileHeldOpen(const std::string& path);

// The ledger's probe on the real processes.
class ProcOpenFiles : public OpenFileProbe {
 public:
  // True when a process holds a file below folder open.
  bool AnyHeldOpen(const std::string& folder) override;
};

}  // namespace filemanager
