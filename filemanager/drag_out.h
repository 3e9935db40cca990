// Dragging encrypted files and folders out of the folder list: the drop
// target receives decrypted copies. Selected file rows give one file each,
// named as the user sees it (the label without a real ".tvo" ending); a
// selected folder gives a folder of the same name holding every encrypted file
// below it, decrypted, at its path relative to the shown folder; the ".."
// row gives nothing. Nothing is decrypted until a target asks for the files;
// then every file is decrypted into a private folder of this drag under the
// temporary folder, and those files are handed over. The encrypted files stay
// as they are, whatever the target reports.
//
// The decrypted copies stay in their private folder after the drop, because a
// file manager copies them after the drag has ended. The folder belongs to
// the plaintext ledger, which records the copies it holds and removes it
// through its gate (never while a copy is held open, changed, or joined by
// another file): at the next drag-out once a minute old
// (RemoveOldDragFolders) and at shut-down.
//
// The window-free part (which files, under which names, decrypted where) is
// in plain functions; StartDragOut runs the drag. User-interface thread only.
#pragma once

#include <chrono>

#include <functional>
#include <string>
#include <vector>

#include "filemanager/folder_row.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/worker_state.h"

class wxWindow;

namespace filemanager {

class CFolderListCtrl;

// One encrypted file offered.
struct DragItem {
  std::string encryptedPath;
  // Its path relative to the shown folder, "/"-separated, without a real
  // ".tvo" ending on the last component ("Reports/Sub/y.txt").
  std::string offeredName;
};

// The encrypted files a selection offers, in the order of the rows; a folder
// row contributes every regular file below it that reads under key (depth
// first, each folder's entries by name, links never followed); the ".." row
// contributes nothing; a file row contributes itself. shownFolder is the
// folder the rows belong to.
std::vector<DragItem> CollectDragItems(const std::vector<FolderRow>& rows, const std::string& shownFolder,
                                       const unsigned char* key);

// Decrypts one encrypted file into a folder under its stored name; returns
// the plaintext's full path or "" (the folder list's DecryptFileTo with the
// temporary folder replaced).
using DecryptInto = std::function<std::string(const std::string& encryptedPath, const std::string& folder)>;

// Decrypts the items into dragFolder, each at dragFolder + "/" + its offered
// name (folders made private); an offered name that is already taken keeps
// its ".tvo" instead. Returns the top-level paths to hand over, in item
// order and each once: the file itself for an item without a folder in its
// name, else the top folder (once at least one file in it was decrypted).
// Items that fail are left out. Stops early, returning what was done, when
// stop() becomes true. placed, when given, receives every file handed over,
// relative to dragFolder (for the ledger's record).
std::vector<std::string> DecryptDragItems(const std::vector<DragItem>& items, const std::string& dragFolder,
                                          const DecryptInto& decrypt, const std::function<bool()>& stop,
                                          std::vector<std::string>* placed = nullptr);

// Hands the folders that earlier drags left in the temporary folder and that
// have not changed for minAge to the ledger's gate: a target may still be
// copying the files of a drag that ended moments ago, so younger folders
// stay (shut-down settles them with the rest).
void RemoveOldDragFolders(PlaintextLedger& ledger, std::chrono::seconds minAge = std::chrono::seconds(60));

// What a drag-out uses of the main dialog.
class DragOutHost {
 public:
  virtual ~DragOutHost() = default;
  // Worker state (with m_lock), progress, status refresh, one-event pump.
  virtual OperationHost& Operations() = 0;
  virtual std::string TempFolder() = 0;
  // The ledger that owns the drag-out folders.
  virtual PlaintextLedger& Ledger() = 0;
  // The main dialog's window: stepped back from the topmost band during the
  // drag, and topmost and raised again afterwards.
  virtual wxWindow* DialogWindow() = 0;
  // The window the drag starts from (the list control).
  virtual wxWindow* DragSourceWindow() = 0;
  // WM_REFRESH_LIST posted: reload the shown folder later.
  virtual void PostRefreshList() = 0;
};

// The list reported a begin-drag of the selected rows (ascending order). Does
// nothing but post the reload when the list is busy or no row is given;
// otherwise marks the list busy and the state decrypting, runs the drag and
// restores both. The walk below the selected folders runs on a worker while
// the window stays live (RunOffWindow); a stop during it ends the drag-out
// before any drag starts.
void StartDragOut(CFolderListCtrl& list, const std::vector<FolderRow>& selectedRows, DragOutHost& host);

}  // namespace filemanager
