// Who holds files open, as the processes' descriptors show it (/proc/*/fd):
// the plaintext ledger's gate asks it before a private folder may go, and the
// edit watch asks it whether a program still uses a plaintext. Processes of
// other users cannot be looked at and do not count.
//
// It only reads /proc and the folder's entries; it never opens a file of the
// folder, never follows a link, and never changes anything. Any thread.
#pragma once

#include <string>

#include "filemanager/plaintext_ledger.h"

namespace filemanager {

// True when a process holds this file open (one of its descriptors is it).
bool FileHeldOpen(const std::string& path);

// The ledger's probe on the real processes.
class ProcOpenFiles : public OpenFileProbe {
 public:
  // True when a process holds a file below folder open.
  bool AnyHeldOpen(const std::string& folder) override;
};

}  // namespace filemanager
