// CSelvaneDlg: the file manager's only window. It shows one folder at a time
// in the folder list (its sub-folders and the encrypted files readable under
// the FileKey), moves between folders, opens, deletes and drags out
// encrypted files, encrypts what is dropped on it, stops a running operation,
// enrols the KeyGlyphs anew, opens the help and the about box, follows
// changes of the shown folder with its folder-watch thread, and cleans up
// when it closes.
//
// It owns the folder list, the rows, the FileKey, the operation status (the
// worker state with m_lock and the progress display), the edit watch and the
// folder watch. Handlers run on the user-interface thread; the folder-watch
// thread only reads its flags and the path handed to it, and asks for a
// reload through SendToUi with its stop flag, so closing never waits on it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/drag_out.h"
#include "filemanager/edit_watch.h"
#include "filemanager/folder_list_ctrl.h"
#include "filemanager/folder_reader.h"
#include "filemanager/folder_row.h"
#include "filemanager/operation_status.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/plaintext_settlement.h"
#include "filemanager/question_dialogs.h"
#include "platform/ui/dialog.h"

namespace filemanager {

// The about box (template 100).
class CSelvaneAboutDlg : public platform::ui::Dialog {
 public:
  explicit CSelvaneAboutDlg(wxWindow* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};

class CSelvaneDlg : public platform::ui::Dialog, public EditWatchHost, public DragOutHost {
 public:
  // The refresh after a change notification waits this long first, so that
  // a burst of changes (a whole copy) gives one reload.
  static constexpr int kRefreshDelayMs = 1000;
  // A close during work is tried again this often until the work has stopped.
  static constexpr int kCloseRetryTimer = 2;
  static constexpr int kCloseRetryMs = 50;
  static constexpr int kRecoveryTimer = 4;
  static constexpr int kStartNoticeTimer = 5;

  // keyglyph: the engine as the Registration button uses it (not owned; null
  // leaves the button without effect).
  explicit CSelvaneDlg(KeyGlyphCalls* keyglyph = nullptr);
  ~CSelvaneDlg() override;

  // Folders fixed by start-up, before DoModal.
  void SetBaseFolder(const std::string& folder) { m_baseFolder = folder; }
  void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }
  void SetTempFolder(const std::string& folder) {
    m_tempFolder = folder;
    m_ledger.SetTempFolder(folder);
  }
  void SetCurrentFolder(const std::string& folder) { m_currentFolder = folder; }
  // A folder of the settings that did not answer at the start, named (2120)
  // once the window shows; "" for none.
  void SetStartFolderNotAnswering(const std::string& folder) { m_startNotAnswering = folder; }
  // The temporary folder is a folder of this session's own (its data folder
  // has no identity and takes none): no later start looks after what stays
  // there, so Exit says so and names all of it.
  void SetSessionOwnPlace(bool own) { m_sessionOwnPlace = own; }
  // The drive that "LAST" is stored relative to (the drive of the data).
  void SetSettingsDrive(const std::string& drive) { m_settingsDrive = drive; }
  // A session opened with the emergency KeyGlyph: its FileKey is the decoy,
  // so Registration stays disabled (it would register the decoy and every
  // real file would be lost for good). It works with what it encrypted itself
  // and shows no trace of the real files (the ledger's and the drop's
  // emergency modes).
  void SetEmergencySession(bool emergency);
  bool emergencySession() const { return m_emergencySession; }
  // What earlier runs left in the temporary folder is settled once the
  // dialog shows (the plaintext ledger's gate): kAsk (the real key) offers
  // each changed plaintext for encrypting back (Yes: the replace road; No:
  // the question says the changes are lost, and it goes); kKeepChanged (a new
  // registration, whose key cannot write the old files) keeps and names them.
  // Whatever stays is named in one message. kNone (an emergency session)
  // touches nothing.
  using StartSettle = filemanager::StartSettle;
  void SetStartSettle(StartSettle settle) { m_startSettle = settle; }
  // The ledger of the temporary folder (its folder is the dialog's).
  PlaintextLedger& ledger() { return m_ledger; }
  // The FileKey (32 bytes), copied; required before DoModal.
  void SetFileKey(const unsigned char* key);

  // Start-up's KeyGlyph calls (no window yet: the engine owns its dialogs).
  KgResult VerifyUserAtStartup();
  // Enrols with the given caller secret (32 bytes).
  KgResult RunKeyGlyphEnrolment(const unsigned char* secret);
  // The FileKey start-up leaves for the dialog; wiped with the dialog.
  unsigned char* FileKeyBuffer() { return m_fileKey.data(); }

  // Shows a folder: rebuilds the rows, falling back to the parent when the
  // folder is gone (the watch then follows it).
  void ChangeFolder(const std::string& folder);

  // ---- State, for tests and screenshots ----
  const std::string& currentFolder() const { return m_currentFolder; }
  const std::vector<FolderRow>& rows() const { return m_rows; }
  // The row shown in a list position, or null.
  const FolderRow* RowAt(int listIndex) const;
  CFolderListCtrl& list() { return m_list; }
  COperationStatus& status() { return m_status; }
  CEditWatch& editWatch() { return m_editWatch; }
  // Reloads now (as a refresh after a change does once its delay has passed).
  void OnRefreshList();
  // Number of reloads asked for by the folder watch so far.
  int folderWatchRefreshes() const { return m_watchRefreshes.load(); }
  // What the folder watch does with a change it sees while the list is busy
  // (any thread): the list is reloaded once the work has ended.
  void NoteChangeWhileBusy() { ++m_changeGeneration; }
  // For tests: called while the folder is being listed, after the rows were
  // read and before they are shown (a change can arrive just then).
  void SetListingHook(std::function<void()> hook) { m_listingHook = std::move(hook); }
  // For tests: what lists the folders shown (ListFolderRows by default).
  void SetFolderLister(FolderReader::Lister lister) { m_reader.SetLister(std::move(lister)); }
  // A folder of more rows than this is shown one row to a line, drawing only
  // the rows in view; smaller ones in the icon view.
  static constexpr std::size_t kIconViewRows = 10000;
  // A folder read for longer than this says so in the state text.
  static constexpr std::chrono::milliseconds kReadingMarkAfter{500};

  // ---- EditWatchHost and DragOutHost ----
  OperationHost& Operations() override { return m_status; }
  CFolderListCtrl* FolderList() override { return &m_list; }
  std::string TempFolder() override { return m_tempFolder; }
  PlaintextLedger& Ledger() override { return m_ledger; }
  wxWindow* OwnerWindow() override { return Window(); }
  wxWindow* DialogWindow() override { return Window(); }
  wxWindow* DragSourceWindow() override;
  void PostRefreshList() override { m_status.PostRefreshList(); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  void OnClose() override;
  void OnDestroy() override;
  bool OnPreTranslateKey(const platform::ui::KeyInfo& key) override;
  void OnDropFiles(int id, const std::vector<std::string>& paths) override;
  void OnTimer(int timerId) override;
  void OnMouse(const platform::ui::MouseEvent& event) override;

 private:
  // Navigation (main_dialog_navigation.cpp).
  void InitFolderList();
  // Shows a folder read off this thread (ChangeFolder); false when it was not
  // shown: with mustList, a folder that cannot be listed (message 2017), and
  // a folder that does not answer within the reader's wait (told, unless it
  // is the folder shown, being reloaded). The list then stays as it was.
  bool ShowFolder(const std::string& folder, bool mustList);
  void FillFolderList(std::vector<FolderRow> rows, unsigned listingFrom);
  struct ListPlace;
  ListPlace RememberListPlace() const;
  void RestoreListPlace(const ListPlace& place);
  // Without a current row the list ignores letters and arrow keys: a key
  // pressed in it first makes the first selected row, else the first row,
  // the current one.
  void GiveListACurrentRow();
  void OnListDblClk();
  void OnFolderUp();
  void OnEnter(const std::vector<int>& selected);
  void DeleteSelectedFiles(const std::vector<int>& selected);
  void DeleteAndReload(const std::vector<int>& selected);
  void OpenFolderRow(const FolderRow& row);
  int IconFor(const FolderRow& row);
  void OnHelp();
  void ShowAbout();
  void ShowAboutMenu();
  std::vector<FolderRow> SelectedRows() const;

  // Folder watch (main_dialog_watch.cpp).
  void StartFolderWatch();
  void StopFolderWatch();
  void RearmWatch();
  void FolderWatchThread();
  void ScheduleRefresh();

  // Shut-down (main_dialog_shutdown.cpp).
  void OnExit();
  // The question of Exit while a program still edits a plaintext (2015),
  // naming where the plaintext stays; kIdOk or kIdCancel.
  int AskExitWhileEdited();
  void OnRegistration();


  KeyGlyphCalls* m_keyglyph;
  std::string m_baseFolder;
  std::string m_dataFolder;
  std::string m_tempFolder;
  std::string m_currentFolder;
  std::string m_startNotAnswering;
  std::string m_settingsDrive;
  std::vector<FolderRow> m_rows;
  // The folder the list was last filled with (FillFolderList).
  std::string m_listedFolder;
  // The folder last cleared of abandoned temporaries (ChangeFolder).
  std::string m_temporariesChecked;
  FileKeyBytes m_fileKey{};
  bool m_emergencySession = false;
  bool m_sessionOwnPlace = false;
  StartSettle m_startSettle = StartSettle::kNone;
  void SettleAtStart();
  // Names what the ledger keeps (headId and tailId: the message's first
  // line and its end, which names the temporary folder).
  void TellKept(int headId, int tailId, const std::vector<UnsavedFile>& kept);
  PlaintextLedger m_ledger;

  COperationStatus m_status;
  CFolderListCtrl m_list;
  CEditWatch m_editWatch;
  CDeleteFileChkDlg m_deleteQuestion;

  // The list's icons: folder, parent folder, plain file, and one per
  // extension of the names the encrypted files hold.
  int m_folderIcon = -1;
  int m_parentIcon = -1;
  int m_fileIcon = -1;
  std::vector<std::pair<std::string, int>> m_typeIcons;
  int m_activatedRow = -1;  // the row of the last double-click or activation

  // Folder watch: the thread, its flags, and the folder handed over with a
  // re-arm request (guarded by m_watchMutex).
  std::thread m_folderThread;
  std::atomic<bool> m_rearmWatch{false};
  std::atomic<bool> m_stopFolderWatch{false};
  std::atomic<int> m_watchRefreshes{0};
  std::mutex m_watchMutex;
  std::string m_watchFolder;
  bool m_refreshPending = false;
  // Changes seen while the list was busy, counted: the watch thread bumps
  // m_changeGeneration for each; a listing records the count it started
  // from in m_shownGeneration (user-interface thread only). A change that
  // arrives while a listing runs stays newer than what it shows, so it is
  // never taken for shown.
  std::atomic<unsigned> m_changeGeneration{0};
  unsigned m_shownGeneration = 0;
  std::function<void()> m_listingHook;
  // Reads the folders shown, so that one that hangs never holds the window.
  FolderReader m_reader;
  bool RefreshMissed() const { return m_changeGeneration.load() != m_shownGeneration; }
  void ReloadIfMissed();
};

}  // namespace filemanager
