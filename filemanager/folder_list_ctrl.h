// The folder list of the main dialog (list view control 1501): the part of it
// that takes files and folders dropped from the desktop and encrypts them into
// the shown folder with every question, and that decrypts encrypted files for
// opening and dragging out. The rows it shows are filled by the main dialog.
//
// The main dialog owns one CFolderListCtrl, sets it up (SetOwner, SetKey,
// SetTempFolder, SetShownFolder whenever it shows a folder) and hands it the
// drops of its list control (OnDropFiles). While a drop or a drag-out runs
// the list is busy: the event let through between chunks may be a second
// drop, an open or a deletion on this list, and all of them must be refused
// (OnDropFiles refuses by itself; opening, deleting and dragging out take a
// BusyScope first and give up when it is not held). User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypt_drop.h"
#include "filemanager/question_dialogs.h"
#include "filemanager/worker_state.h"

namespace filemanager {

class CFolderListCtrl : public DropQuestions {
 public:
  CFolderListCtrl();
  ~CFolderListCtrl() override;
  CFolderListCtrl(const CFolderListCtrl&) = delete;
  CFolderListCtrl& operator=(const CFolderListCtrl&) = delete;

  // The main dialog's operation piece (worker state, progress, status, reload).
  void SetOwner(OperationHost* owner);
  // The FileKey: 32 bytes owned by the main dialog.
  void SetKey(const unsigned char* key);
  void SetShownFolder(const std::string& folder) { m_encryptor.SetShownFolder(folder); }
  const std::string& shownFolder() const { return m_encryptor.shownFolder(); }
  void SetTempFolder(const std::string& folder) { m_tempFolder = folder; }
  const std::string& tempFolder() const { return m_tempFolder; }

  // WM_DROPFILES: encrypts the dropped paths into the shown folder (the first
  // one into presetDest when given). Returns false, encrypting nothing, when
  // the list is busy; the sender must then keep what it wanted encrypted.
  bool OnDropFiles(const std::vector<std::string>& paths, const std::string& presetDest = {});

  // Decrypts one encrypted file into the temporary folder (no sink) or into
  // sink; see filemanager::DecryptFileTo. The caller sets the worker state.
  std::string DecryptFileTo(const std::string& path, PlaintextSink* sink = nullptr);

  // m_busy.
  bool IsBusy() const { return m_encryptor.busy(); }
  // Marks the list busy for its lifetime when it was not busy already.
  class BusyScope {
   public:
    explicit BusyScope(CFolderListCtrl& list) : m_list(list), m_held(list.m_encryptor.TryBeginBusy()) {}
    ~BusyScope() {
      if (m_held) m_list.m_encryptor.EndBusy();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // False when the list was busy: the request must be refused.
    bool held() const { return m_held; }

   private:
    CFolderListCtrl& m_list;
    bool m_held;
  };

  DropEncryptor& encryptor() { return m_encryptor; }

  // The drop questions, answered by the question dialogs.
  int AskReplace(const std::string& encryptedName, const std::string& folder, unsigned char readOnly,
                 bool attachedAgain) override;
  int AskCreateFolder(const std::string& name) override;
  int AskInaccessible(const std::string& name) override;
  int AskLongName(const std::string& name, int kind) override;

 private:
  OperationHost* m_owner = nullptr;
  std::string m_tempFolder;
  const unsigned char* m_key = nullptr;
  OverwriteDlg m_overwriteQuestion;
  CCreateDirDlg m_createQuestion;
  CDirAttributeChkDlg m_inaccessibleQuestion;
  CChkLongFileName m_longNameQuestion;
  CDecryptReader m_reader;
  DropEncryptor m_encryptor;
};

}  // namespace filemanager
