#include "filemanager/drag_out.h"

#include "filemanager/folder_display.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string.h>
#include <ctime>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/edit_watch.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/folder_list_ctrl.h"
#include "filemanager/operation_worker.h"
#include "platform/sys/directory.h"
#include "platform/ui/drag_source.h"

namespace filemanager {
namespace {

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The encrypted files below folder (relative names prefixed with prefix),
// each folder's entries by name, sub-folders at once (depth first). Links,
// pipes and devices are never opened or followed.
void CollectBelow(const std::string& folder, const std::string& prefix, const unsigned char* key, int depth,
                  std::vector<DragItem>* items) {
  if (depth > platform::kMaxWalkDepth) return;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(folder, &entries)) return;
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : entries) {
    const std::string path = folder + "/" + entry.name;
    if (entry.is_folder) {
      CollectBelow(path, prefix + entry.name + "/", key, depth + 1, items);
    } else if (entry.is_regular && !IsReplaceTemporaryName(entry.name) && ReadEncryptedHeader(path, key, nullptr)) {
      items->push_back({path, prefix + StripTvoEnding(entry.name)});
    }
  }
}

// Makes the folders of a relative name below root (private, never through a
// link). False when one of them exists as something else.
bool MakeParents(const std::string& root, const std::string& relative) {
  std::size_t pos = 0;
  while ((pos = relative.find('/', pos)) != std::string::npos) {
    const std::string folder = root + "/" + relative.substr(0, pos);
    if (::mkdir(folder.c_str(), 0700) != 0) {
      struct stat st;
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    ++pos;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Offers the files of one drag when a target asks for them.
class DragOutProvider : public platform::ui::FileDragProvider {
 public:
  DragOutProvider(const std::vector<DragItem>& items, CFolderListCtrl& list, DragOutHost& host)
      : m_items(items), m_list(list), m_host(host) {}

  std::vector<std::string> ProvideFiles() override {
    if (m_items.empty()) return {};
    PlaintextLedger& ledger = m_host.Ledger();
    const std::string folder = ledger.CreateFolder(FolderKind::kDrag);
    if (folder.empty()) return {};
    OperationHost& ops = m_host.Operations();
    // The progress shows above the target while the files are made.
    platform::ui::SetKeepAbove(m_host.DialogWindow(), true);
    const unsigned char* key = m_list.encryptor().key();
    DecryptInto decrypt = [&](const std::string& encrypted, const std::string& into) {
      DecryptContext context{&m_reader, key, into, &ops};
      return DecryptFileTo(context, encrypted);
    };
    std::vector<std::string> placed;
    std::vector<std::string> offered =
        DecryptDragItems(m_items, folder, decrypt, [&] { return ops.Worker().StopRequested(); }, &placed);
    // What the gate compares the folder with before it may go.
    ledger.RecordDrag(folder, placed);
    ops.EndProgress();
    platform::ui::SetKeepAbove(m_host.DialogWindow(), false);
    return offered;
  }

 private:
  const std::vector<DragItem>& m_items;
  CFolderListCtrl& m_list;
  DragOutHost& m_host;
  CDecryptReader m_reader;
};

// CollectDragItems on a worker (RunOffWindow): the walk below the selected
// folders may reach a file system that no longer answers. False, with no
// items, when the operation was stopped first.
bool CollectOffWindow(OperationHost& ops, const std::vector<FolderRow>& rows, const std::string& shownFolder,
                      const unsigned char* key, std::vector<DragItem>* items) {
  struct Walk {
    std::vector<FolderRow> rows;
    std::string shownFolder;
    std::array<unsigned char, 32> key{};
    std::vector<DragItem> items;
    ~Walk() { ::explicit_bzero(key.data(), key.size()); }
  };
  auto walk = std::make_shared<Walk>();
  walk->rows = rows;
  walk->shownFolder = shownFolder;
  if (!key) return false;
  std::memcpy(walk->key.data(), key, walk->key.size());
  const bool ended = RunOffWindow(ops, [walk](WorkerLink& link) {
    if (!link.Stopped()) walk->items = CollectDragItems(walk->rows, walk->shownFolder, walk->key.data());
  });
  if (!ended || ops.Worker().StopRequested()) return false;
  *items = std::move(walk->items);
  return true;
}

}  // namespace

std::vector<DragItem> CollectDragItems(const std::vector<FolderRow>& rows, const std::string& shownFolder,
                                       const unsigned char* key) {
  std::vector<DragItem> items;
  for (const FolderRow& row : rows) {
    if (row.IsParentRow()) continue;
    // The name relative to the shown folder (a row's own name).
    const std::string prefix = shownFolder == "/" ? shownFolder : shownFolder + "/";
    const std::string name =
        row.path.rfind(prefix, 0) == 0 ? row.path.substr(prefix.size()) : NameOf(row.path);
    if (name.empty()) continue;
    if (row.IsFolder()) {
      struct stat st;
      if (::lstat(row.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      CollectBelow(row.path, name + "/", key, 0, &items);
    } else if (row.IsFile()) {
      items.push_back({row.path, StripTvoEnding(name)});
    }
  }
  return items;
}

std::vector<std::string> DecryptDragItems(const std::vector<DragItem>& items, const std::string& dragFolder,
                                          const DecryptInto& decrypt, const std::function<bool()>& stop,
                                          std::vector<std::string>* placedFiles) {
  std::vector<std::string> offered;
  std::set<std::string> tops;
  // The handed-over tree lives in "files"; every decryption happens in a
  // scratch folder of its own beside it, so that stored names never meet.
  const std::string root = dragFolder + "/files";
  if (::mkdir(root.c_str(), 0700) != 0) return offered;
  for (const DragItem& item : items) {
    if (stop && stop()) break;
    const std::string& relative = item.offeredName;
    if (relative.empty() || !MakeParents(root, relative)) continue;
    const std::string scratch = MakeUniquePrivateFolder(dragFolder, "work-");
    if (scratch.empty()) continue;
    const std::string plaintext = decrypt(item.encryptedPath, scratch);
    std::string placedAs = relative;
    bool placed = false;
    if (!plaintext.empty()) {
      // Two encrypted files whose names differ only by ".tvo" are both
      // handed over: the second keeps its ending.
      if (Exists(root + "/" + placedAs)) {
        const std::string folder = FolderOf(placedAs);
        placedAs = (folder.empty() ? "" : folder + "/") + NameOf(item.encryptedPath);
      }
      const std::string target = root + "/" + placedAs;
      placed = !Exists(target) && ::rename(plaintext.c_str(), target.c_str()) == 0;
    }
    // The plaintext has moved on (or a failed decryption removed it): the
    // scratch folder is empty. Anything left in it stays for the ledger's gate.
    ::rmdir(scratch.c_str());
    if (!placed) continue;
    if (placedFiles) placedFiles->push_back("files/" + placedAs);
    const std::string top = placedAs.substr(0, placedAs.find('/'));
    if (tops.insert(top).second) offered.push_back(root + "/" + top);
  }
  return offered;
}

void RemoveOldDragFolders(PlaintextLedger& ledger, std::chrono::seconds minAge) {
  std::vector<platform::DirEntry> entries;
  const std::string temp = ledger.tempFolder();
  if (temp.empty() || !platform::ListFolder(temp, &entries)) return;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (const platform::DirEntry& entry : entries) {
    if (!entry.is_folder || entry.name.rfind(kDragFolderPrefix, 0) != 0) continue;
    if (now - entry.mtime_seconds < minAge.count()) continue;
    ledger.Release(temp + "/" + entry.name);
  }
}

void StartDragOut(CFolderListCtrl& list, const std::vector<FolderRow>& selectedRows, DragOutHost& host) {
  {
    CFolderListCtrl::BusyScope busy(list);
    if (!busy.held()) return;
    if (!selectedRows.empty()) {
      OperationHost& ops = host.Operations();
      ops.Worker().Set(WORKER_DECRYPTING);
      platform::ui::SetKeepAbove(host.DialogWindow(), false);
      ops.RefreshStatus();

      RemoveOldDragFolders(host.Ledger());
      std::vector<DragItem> items;
      // Stopped while the selected folders were walked: no drag.
      if (CollectOffWindow(ops, selectedRows, list.shownFolder(), list.encryptor().key(), &items)) {
        DragOutProvider provider(items, list, host);
        // Whatever the target reports, nothing of ours is deleted.
        platform::ui::RunFileDrag(host.DragSourceWindow(), provider, true);
      }

      platform::ui::SetKeepAbove(host.DialogWindow(), true);
      if (ops.Worker().FinishOperation()) {
        ops.EndProgress();
        ops.RefreshStatus();
      }
    }
  }
  host.PostRefreshList();
}

}  // namespace filemanager
