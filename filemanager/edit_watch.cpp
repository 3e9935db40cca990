#include "filemanager/edit_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "filemanager/decrypt_file.h"
#include "filemanager/editor_process.h"
#include "filemanager/encrypt_drop.h"
#include "filemanager/folder_list_ctrl.h"
#include "filemanager/open_files.h"
#include "filemanager/plaintext_settlement.h"
#include "filemanager/questions.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/sys/desktop.h"
#include "platform/sys/directory.h"
#include "platform/sys/process.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of a path's name; the whole name without ".".
std::string ExtensionOf(const std::string& path) {
  const std::string name = NameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// True when a process of the session that started since the launch still
// runs (one whose first thread ended while others go on still runs).
// Programs are started in a session of their own, so a launcher that starts
// the real program and returns leaves that program in the session.
bool SessionAlive(pid_t session, std::uint64_t launchTicks) {
  return !SessionProcesses(session, launchTicks).empty();
}

bool Contains(const std::vector<EditorProcess>& editors, const EditorProcess& e) {
  return std::find(editors.begin(), editors.end(), e) != editors.end();
}

// Shows "'" + name + text, or text + name + "'" (English order of 2025),
// with the main dialog as owner.
void ShowNameMessage(wxWindow* owner, int textId, const std::string& name, bool nameFirst,
                     platform::ui::MbIcon icon) {
  const std::string text = platform::ui::LoadString(textId);
  const std::string shown = DisplayText(name);
  platform::ui::MessageBoxRequest request;
  request.owner = owner;
  request.text = nameFirst ? "'" + shown + text : text + shown + "'";
  request.caption = platform::ui::LoadString(IDS_CAPTION);
  request.icon = icon;
  request.buttons = platform::ui::MbButtons::Ok;
  platform::ui::ShowMessageBox(request);
}

}  // namespace

std::string StripTvoEnding(const std::string& name) {
  const std::size_t n = std::char_traits<char>::length(tvo::kExtension);
  if (name.size() <= n) return name;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tvo::kExtension[i]) return name;
  }
  return name.substr(0, name.size() - n);
}

std::string MakeUniquePrivateFolder(const std::string& temp, const std::string& prefix) {
  if (temp.empty()) return {};
  std::string pattern = temp + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return std::string(buffer.data());
}

std::string DecryptForOpening(PlaintextLedger& ledger, const DecryptContext& context, const std::string& encryptedPath,
                              const std::string& label, FolderFailure* folderError) {
  if (folderError) *folderError = {};
  // The version decrypted: what goes back replaces the encrypted file only
  // while it is still this version.
  EncryptedVersion origin;
  if (!TakeEncryptedVersion(encryptedPath, &origin)) origin = {};
  // Why no folder was made comes from the call that failed, never from an
  // errno left by something before.
  const std::string folder = ledger.CreateFolder(FolderKind::kOpened, folderError);
  if (folder.empty()) return {};
  DecryptContext into = context;
  into.tempFolder = folder;
  std::string plaintext = DecryptFileTo(into, encryptedPath);
  if (plaintext.empty()) {
    ledger.Release(folder);  // a failed decryption leaves nothing in it
    return {};
  }
  // The plaintext carries the name the user sees, so that the desktop
  // chooses the program for that name and the changes go back into the file
  // that was opened.
  const std::string shownName = StripTvoEnding(label);
  if (IsPlainStoredName(shownName) && shownName != NameOf(plaintext)) {
    const std::string renamed = folder + "/" + shownName;
    if (::rename(plaintext.c_str(), renamed.c_str()) == 0) plaintext = renamed;
  }
  // What the gate compares with, and what a start after a crash needs to
  // put a changed plaintext back. Without it the folder is kept and named.
  ledger.RecordOpened(folder, plaintext, encryptedPath, label, origin);
  return plaintext;
}

CEditWatch::CEditWatch(EditWatchHost* host) : m_host(host) {}

CEditWatch::~CEditWatch() {
  // Without a thread there is nothing to stop (and the host may be going).
  if (m_thread.joinable()) Stop();
}

void CEditWatch::OpenEncryptedFile(const FolderRow& row) {
  CFolderListCtrl* list = m_host->FolderList();
  if (!list || !row.IsFile()) return;
  if (IsFileBeingEdited(row.path)) {
    ShowNameMessage(m_host->OwnerWindow(), IDS_BEING_EDITED, row.text, true, platform::ui::MbIcon::Warning);
    return;
  }
  if (list->IsBusy()) return;
  // A plaintext of this file still kept (changes declined, or left by an
  // earlier run): opening it again is usually what is wanted; a second copy
  // is safe too, since neither ever replaces a version it did not come from.
  bool keptChanged = false;
  const std::string kept = KeptPlaintextOf(row, &keptChanged);
  if (!kept.empty()) {
    const std::string where = m_host->Ledger().FolderOf(kept);
    const std::string note = keptChanged ? platform::ui::LoadString(IDS_KEPT_COPY_CHANGED) : std::string();
    platform::ui::MessageBoxRequest box;
    box.owner = m_host->OwnerWindow();
    box.text = FormatText(platform::ui::LoadString(IDS_KEPT_COPY_QUESTION), {DisplayText(row.text), where, note});
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Information;
    box.buttons = platform::ui::MbButtons::YesNo;
    if (platform::ui::ShowMessageBox(box) == platform::ui::kIdYes) {
      // A copy with changes not yet encrypted back goes back when its
      // program ends, even if the program writes nothing more.
      LaunchPlaintext(kept, keptChanged ? std::string() : LastWriteTimeText(kept), row);
      return;
    }
  }
  CFolderListCtrl::BusyScope busy(*list);
  if (!busy.held()) return;

  OperationHost& ops = m_host->Operations();
  WorkerStatus& worker = ops.Worker();
  worker.Set(WORKER_DECRYPTING);
  ops.RefreshStatus();

  PlaintextLedger& ledger = m_host->Ledger();
  DecryptContext context{&m_reader, list->encryptor().key(), {}, &ops};
  FolderFailure folderError;
  std::string plaintext = DecryptForOpening(ledger, context, row.path, row.text, &folderError);
  const std::string folder = ledger.FolderOf(plaintext);

  bool closing = false, stopped = false;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    const WorkerState state = worker.Get();
    closing = state == WORKER_CLOSE_REQUESTED;
    if (!closing) {
      stopped = state == WORKER_STOP_REQUESTED;
      worker.SetLocked(WORKER_IDLE);
    }
  }
  if (!closing) ops.EndProgress();
  ops.RefreshStatus();
  // Nothing is opened: the plaintext, unchanged and recorded, goes through
  // the ledger's gate.
  if (closing || stopped) {
    if (!folder.empty()) ledger.Release(folder);
    return;
  }
  if (plaintext.empty() && folderError.error != 0) {
    // Nothing was decrypted: the reason is the private folder's, not the file's.
    const std::string reason =
        folderError.unsafe.empty()
            ? ReasonText(folderError.error)
            : FormatText(platform::ui::LoadString(IDS_REASON_UNSAFE_PLACE),
                         {folderError.unsafe, UnsafeReasonText(folderError.unsafe)});
    ShowFormattedErrorMessage(IDS_OPEN_FOLDER_FAILED, {row.text, ledger.tempFolder(), reason});
    return;
  }
  if (plaintext.empty()) {
    ShowDecryptFailure(m_host->OwnerWindow(), row.text, row.path, list->encryptor().key());
    return;
  }
  LaunchPlaintext(plaintext, LastWriteTimeText(plaintext), row);
}

std::string CEditWatch::KeptPlaintextOf(const FolderRow& row, bool* changed) {
  PlaintextLedger& ledger = m_host->Ledger();
  // A session of the emergency KeyGlyph shows no trace of the real files.
  if (ledger.emergencySession()) return {};
  // Only the records are read: who holds files open is not asked here.
  std::vector<platform::DirEntry> entries;
  if (ledger.tempFolder().empty() || !platform::ListFolder(ledger.tempFolder(), &entries)) return {};
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& e : entries) {
    if (!e.is_folder || e.name.rfind(kOpenFolderPrefix, 0) != 0) continue;
    const std::string folder = ledger.tempFolder() + "/" + e.name;
    // Only a copy of this data folder that no running session holds (the
    // gate's first question; the folder is this session's from now on).
    PlaintextRecord record;
    if (!ledger.Claim(folder) || !ReadPlaintextRecord(folder, &record)) continue;
    // Where its encrypted file is now: the stick may be mounted elsewhere.
    const EncryptedLocation located = ledger.Locate(record);
    if (located.where == EncryptedWhere::kNotMounted || located.path != row.path) continue;
    const std::string plaintext = folder + "/" + record.plaintextName;
    struct stat st;
    if (::lstat(plaintext.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || WatchedHere(plaintext)) continue;
    *changed = PlaintextChanged(folder, record);
    return plaintext;
  }
  return {};
}

bool CEditWatch::WatchedHere(const std::string& plaintextPath) {
  std::lock_guard<std::mutex> guard(m_host->Lock());
  const auto same = [&](const auto& e) { return e.plaintextPath == plaintextPath; };
  for (const EditWatchEntry& entry : m_editQueue) {
    if (same(entry) || std::any_of(entry.attached.begin(), entry.attached.end(), same)) return true;
  }
  return std::any_of(m_unwatched.begin(), m_unwatched.end(), same) ||
         std::any_of(m_reencryptQueue.begin(), m_reencryptQueue.end(), same);
}

void CEditWatch::LaunchPlaintext(const std::string& plaintext, const std::string& lastWrite, const FolderRow& row) {
  PlaintextLedger& ledger = m_host->Ledger();
  const std::string folder = ledger.FolderOf(plaintext);
  std::shared_ptr<platform::DesktopLauncher> launcher = platform::CurrentDesktopLauncher();
  const platform::LaunchResult launched = launcher->OpenFile(plaintext);
  switch (launched.status) {
    case platform::LaunchStatus::kStarted:
      StartEditWatch(launched.pid, plaintext, lastWrite, row, false, launcher->DefaultApplicationPath(plaintext));
      return;
    case platform::LaunchStatus::kRefusedProgram:
      // A program, an executable script or a launcher is never started.
      ledger.Release(folder);
      ShowNamedErrorMessage(IDS_PLAINTEXT_IS_PROGRAM, row.text);
      return;
    default:
      // No program could be started: the plaintext is shown in the folder
      // window for the user to open by hand. No process is watched, but the
      // plaintext is compared at shut-down like any other.
      {
        std::lock_guard<std::mutex> guard(m_host->Lock());
        m_unwatched.push_back({plaintext, lastWrite, row.path, row.text});
      }
      if (launcher->OpenFolder(folder).status != platform::LaunchStatus::kStarted) {
        ShowFormattedErrorMessage(IDS_NO_PROGRAM_FOR_FILE, {row.text, folder});
      }
      return;
  }
}

bool CEditWatch::IsFileBeingEdited(const std::string& encryptedPath) {
  std::vector<std::string> watched;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    for (const EditWatchEntry& entry : m_editQueue) {
      watched.push_back(entry.encryptedPath);
      for (const AttachedFile& file : entry.attached) watched.push_back(file.encryptedPath);
    }
    for (const ReencryptEntry& entry : m_reencryptQueue) watched.push_back(entry.encryptedPath);
  }
  // Files of one name in two folders are two files; one file reached by
  // another path (a linked folder, a second mount) is the same one.
  struct stat file;
  const bool exists = ::stat(encryptedPath.c_str(), &file) == 0;
  for (const std::string& path : watched) {
    if (path == encryptedPath) return true;
    struct stat st;
    if (exists && ::stat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
  }
  return false;
}

void CEditWatch::StartEditWatch(pid_t process, const std::string& plaintextPath, const std::string& lastWriteText,
                                const FolderRow& row, bool hasAttached, const std::string& application) {
  EditWatchEntry entry;
  entry.process = process;
  entry.session = process;  // started in a session of its own
  // Not reaped before the watch polls it, so readable even when it has
  // ended; unknown (0), every process of the session counts.
  ProcessStartTicks(process, &entry.sessionStart);
  entry.application = application;
  entry.plaintextPath = plaintextPath;
  entry.lastWriteText = lastWriteText;
  entry.encryptedPath = row.path;
  entry.displayName = row.text;
  entry.hasAttached = hasAttached;
  entry.started = std::chrono::steady_clock::now();
  // Editors an earlier session recorded for this copy (reopened while kept)
  // that still run may still save into it.
  PlaintextRecord record;
  if (ReadPlaintextRecord(m_host->Ledger().FolderOf(plaintextPath), &record)) {
    for (const EditorProcess& e : record.editors) {
      if (EditorRuns(e)) entry.earlierEditors.push_back(e);
    }
  }
  // Named in the record from the start: a session killed while the program
  // runs leaves a copy the next start keeps while it runs.
  RecordEditorsOf(entry);
  QueueEntry(std::move(entry));
}

void CEditWatch::WatchEarlierEditors(const std::string& plaintextPath, const std::string& encryptedPath,
                                     const std::string& displayName, const std::vector<EditorProcess>& editors,
                                     bool changed) {
  EditWatchEntry entry;
  entry.plaintextPath = plaintextPath;
  // A copy with changes not yet encrypted back goes back when its editors
  // have ended, even if they write nothing more.
  entry.lastWriteText = changed ? std::string() : LastWriteTimeText(plaintextPath);
  entry.encryptedPath = encryptedPath;
  entry.displayName = displayName;
  entry.earlierEditors = editors;
  entry.recordedEditors = editors;
  entry.recordedFiles = 1;
  // Not started now (started stays long past): never taken for a launcher.
  QueueEntry(std::move(entry));
}

void CEditWatch::QueueEntry(EditWatchEntry entry) {
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    entry.id = ++m_serial;
    m_editQueue.push_back(std::move(entry));
    if (!m_threadRunning) {
      m_threadRunning = true;
      m_stopEditWatch = false;
      start = true;
    }
  }
  if (start) {
    // A thread that ended by itself has left its loop; joining it is brief.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this] { EditWatchThread(); });
  }
}

pid_t CEditWatch::FindProcessByImagePath(const std::string& executable) {
  if (executable.empty()) return 0;
  const std::vector<pid_t> found = platform::FindProcessesByExecutable(executable);
  return found.empty() ? 0 : found.front();
}

std::string CEditWatch::LastWriteTimeText(const std::string& path) { return filemanager::LastWriteTimeText(path); }

bool CEditWatch::IsRunning() {
  std::lock_guard<std::mutex> guard(m_host->Lock());
  return m_threadRunning;
}

bool CEditWatch::Stop() {
  m_stopEditWatch = true;
  {
    std::lock_guard<std::mutex> wake(m_wakeMutex);
  }
  m_wake.notify_all();
  if (!m_thread.joinable()) return true;
  // From inside the thread's own request (a re-entrant close while it runs)
  // the thread cannot end yet; it is joined by the next Stop.
  if (m_inRequest.load()) return false;
  // The thread only sleeps, polls and abandons requests that have not
  // started once the flag is set: it ends soon, and nothing it uses may go
  // before it has.
  m_thread.join();
  return true;
}

void CEditWatch::RetirePlaintext(const AttachedFile& file) {
  RetireEndedPlaintext(m_host->Ledger(), file.plaintextPath);
}

bool CEditWatch::SleepPass() {
  std::unique_lock<std::mutex> wake(m_wakeMutex);
  return !m_wake.wait_for(wake, m_passInterval, [this] { return m_stopEditWatch.load(); });
}

void CEditWatch::EditWatchThread() {
  // The watch only polls; it yields to everything else.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_host->Lock());
      if (m_stopEditWatch || (m_editQueue.empty() && m_reencryptQueue.empty() && m_unwatched.empty())) {
        m_threadRunning = false;
        m_ended.notify_all();
        return;
      }
    }
    if (!SleepPass()) continue;
    const std::uint64_t ended = LookAtFirstEntry();
    if (ended != 0) FinishEntry(ended);
    if (m_stopEditWatch) continue;
    QueueWrittenKeptPlaintexts();
    ReencryptEditedFiles();
  }
}

bool CEditWatch::EntryInUse(EditWatchEntry& entry) {
  if (entry.process > 0) {
    const platform::ProcessState state = platform::PollProcess(entry.process);
    // A process that cannot be looked at is taken to be running.
    if (state != platform::ProcessState::kEnded) return true;
    entry.process = 0;
  }
  if (entry.session > 0) {
    if (SessionAlive(entry.session, entry.sessionStart)) return true;
    // A session whose processes have all ended is over: its id may come to
    // name an unrelated session, which is never taken for the program's.
    if (!CurrentBootId().empty()) entry.session = 0;
  }
  if (AnyEditorRuns(entry.earlierEditors)) return true;
  if (FindProcessByImagePath(entry.application) != 0) return true;
  if (FileHeldOpen(entry.plaintextPath)) return true;
  for (const AttachedFile& file : entry.attached) {
    if (FileHeldOpen(file.plaintextPath)) return true;
  }
  return false;
}

std::vector<EditorProcess> CEditWatch::RunningEditorsOf(const EditWatchEntry& entry) {
  std::vector<EditorProcess> running;
  const auto add = [&](const EditorProcess& e) {
    if (std::find(running.begin(), running.end(), e) == running.end()) running.push_back(e);
  };
  EditorProcess own;
  // Its own process (just started, it may not lead its session yet).
  if (entry.process > 0 && IdentifyProcess(entry.process, &own)) add(own);
  if (entry.session > 0) {
    for (const EditorProcess& e : SessionProcesses(entry.session, entry.sessionStart)) add(e);
  }
  if (!entry.application.empty()) {
    for (const pid_t pid : platform::FindProcessesByExecutable(entry.application)) {
      EditorProcess e;
      if (IdentifyProcess(pid, &e)) add(e);
    }
  }
  for (const EditorProcess& e : entry.earlierEditors) {
    if (EditorRuns(e)) add(e);
  }
  return running;
}

void CEditWatch::RecordEditorsOf(EditWatchEntry& entry) {
  const std::vector<EditorProcess> running = RunningEditorsOf(entry);
  entry.seenAtLastLook = running;
  if (running == entry.recordedEditors && 1 + entry.attached.size() == entry.recordedFiles) return;
  WriteEditorRecords(entry, running);
}

void CEditWatch::RecordLastingEditorsOf(EditWatchEntry& entry) {
  const std::vector<EditorProcess> running = RunningEditorsOf(entry);
  std::vector<EditorProcess> lasting;
  for (const EditorProcess& e : running) {
    if (Contains(entry.seenAtLastLook, e) || Contains(entry.recordedEditors, e) ||
        Contains(entry.earlierEditors, e) || (entry.process > 0 && e.pid == entry.process)) {
      lasting.push_back(e);
    }
  }
  entry.seenAtLastLook = running;
  ++entry.looksSinceRecorded;
  const bool attached = 1 + entry.attached.size() != entry.recordedFiles;
  // A record none of whose editors runs any more (a launcher that handed the
  // file to a program it started, then ended) keeps the copy for nobody: it
  // names what runs now at once, not some looks later, or a session killed
  // meanwhile leaves a copy that the next start takes for abandoned. While a
  // recorded editor runs, this never fires again.
  const bool recordedRuns = std::any_of(entry.recordedEditors.begin(), entry.recordedEditors.end(),
                                        [&](const EditorProcess& e) { return Contains(running, e); });
  if (!recordedRuns && !running.empty()) {
    WriteEditorRecords(entry, running);
  } else if (attached || (lasting != entry.recordedEditors && entry.looksSinceRecorded >= kRecordEveryLooks)) {
    WriteEditorRecords(entry, lasting);
  }
}

void CEditWatch::WriteEditorRecords(EditWatchEntry& entry, const std::vector<EditorProcess>& editors) {
  PlaintextLedger& ledger = m_host->Ledger();
  ledger.RecordEditors(ledger.FolderOf(entry.plaintextPath), editors);
  for (const AttachedFile& file : entry.attached) ledger.RecordEditors(ledger.FolderOf(file.plaintextPath), editors);
  entry.recordedEditors = editors;
  entry.recordedFiles = 1 + entry.attached.size();
  entry.looksSinceRecorded = 0;
}

std::uint64_t CEditWatch::LookAtFirstEntry() {
  EditWatchEntry entry;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    if (m_editQueue.empty()) return 0;
    entry = m_editQueue.front();
  }
  const bool inUse = EntryInUse(entry);
  // The editors a later session keeps the copies for, as they are now.
  if (inUse) RecordLastingEditorsOf(entry);
  ++m_looks;

  std::lock_guard<std::mutex> guard(m_host->Lock());
  auto it = std::find_if(m_editQueue.begin(), m_editQueue.end(),
                         [&](const EditWatchEntry& e) { return e.id == entry.id; });
  if (it == m_editQueue.end()) return 0;
  it->process = entry.process;
  it->session = entry.session;
  it->recordedEditors = entry.recordedEditors;
  it->seenAtLastLook = entry.seenAtLastLook;
  it->looksSinceRecorded = entry.looksSinceRecorded;
  // Files attached meanwhile are recorded at the next look.
  it->recordedFiles = it->attached.size() == entry.attached.size() ? entry.recordedFiles : 0;
  if (inUse) {
    // Each entry is looked at in turn, one per pass.
    EditWatchEntry moved = std::move(*it);
    m_editQueue.erase(it);
    m_editQueue.push_back(std::move(moved));
    return 0;
  }
  // The file may have been handed to a program that another watched entry
  // of the same file type holds: it then goes with that entry.
  const std::string extension = ExtensionOf(it->plaintextPath);
  auto other = std::find_if(m_editQueue.begin(), m_editQueue.end(), [&](const EditWatchEntry& e) {
    return e.id != entry.id && ExtensionOf(e.plaintextPath) == extension;
  });
  if (other != m_editQueue.end()) {
    other->attached.push_back({it->plaintextPath, it->lastWriteText, it->encryptedPath, it->displayName});
    for (AttachedFile& file : it->attached) other->attached.push_back(std::move(file));
    other->hasAttached = true;
    m_editQueue.erase(it);
    return 0;
  }
  return entry.id;
}

void CEditWatch::FinishEntry(std::uint64_t id) {
  std::vector<AttachedFile> files;
  bool launcher = false;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    auto it = std::find_if(m_editQueue.begin(), m_editQueue.end(),
                           [&](const EditWatchEntry& e) { return e.id == id; });
    if (it == m_editQueue.end()) return;
    launcher = std::chrono::steady_clock::now() - it->started < m_launcherGrace;
    files = std::move(it->attached);
    it->attached.clear();
    files.push_back({it->plaintextPath, it->lastWriteText, it->encryptedPath, it->displayName});
  }
  // Files attached while the times are compared are taken in the next round.
  std::vector<ReencryptEntry> changed;
  std::vector<AttachedFile> written;  // a launcher's changed files, as they go back now
  std::vector<AttachedFile> unchanged;
  for (;;) {
    for (const AttachedFile& file : files) {
      const std::string now = LastWriteTimeText(file.plaintextPath);
      if (!now.empty() && now != file.lastWriteText) {
        ReencryptEntry entry = ChangedEntry(file);
        // The program a launcher handed the file to may have saved before
        // this look: it goes on using the plaintext, which goes back now and
        // stays, as a save seen after this look does.
        entry.keepPlaintext = launcher;
        changed.push_back(std::move(entry));
        if (launcher) written.push_back({file.plaintextPath, now, file.encryptedPath, file.displayName});
      } else {
        // Unchanged, or removed by its program: nothing to save back.
        unchanged.push_back(file);
      }
    }
    files.clear();
    std::lock_guard<std::mutex> guard(m_host->Lock());
    auto it = std::find_if(m_editQueue.begin(), m_editQueue.end(),
                           [&](const EditWatchEntry& e) { return e.id == id; });
    if (it != m_editQueue.end() && !it->attached.empty()) {
      files = std::move(it->attached);
      it->attached.clear();
      continue;
    }
    if (it != m_editQueue.end()) m_editQueue.erase(it);
    for (ReencryptEntry& entry : changed) m_reencryptQueue.push_back(std::move(entry));
    if (launcher) {
      // The file may live on in a program the watch cannot see: it is kept,
      // later saves go back as they are written, and shut-down compares it
      // once more (a changed one with the state that goes back now).
      for (AttachedFile& file : written) m_unwatched.push_back(std::move(file));
      for (AttachedFile& file : unchanged) m_unwatched.push_back(std::move(file));
      unchanged.clear();
    }
    break;
  }
  for (const AttachedFile& file : unchanged) RetirePlaintext(file);
}

bool CEditWatch::ReencryptEditedFiles() {
  std::vector<ReencryptEntry> due;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_reencryptQueue.rbegin(); it != m_reencryptQueue.rend(); ++it) {
      if (it->notBefore <= now) due.push_back(*it);
    }
  }
  for (const ReencryptEntry& entry : due) {
    if (m_stopEditWatch) return false;
    EncryptBackResult result;
    const platform::ui::SendResult sent = platform::ui::SendToUi(
        [&] {
          m_inRequest = true;
          result = ReencryptOne(entry);
          m_inRequest = false;
        },
        m_stopEditWatch);
    if (sent != platform::ui::SendResult::Done) return false;
    switch (result.outcome) {
      case ReencryptOutcome::kSaved:
      case ReencryptOutcome::kGone:
      case ReencryptOutcome::kDeclined:
      case ReencryptOutcome::kFailed:
        ApplyOutcome(entry, result);
        break;
      case ReencryptOutcome::kBusy:
        // The list is busy: every entry is tried again at the next pass.
        return true;
      case ReencryptOutcome::kClosing:
        // Nothing is encrypted any more; the shut-down lists what is left.
        return false;
    }
  }
  return true;
}

void CEditWatch::QueueWrittenKeptPlaintexts() {
  std::vector<AttachedFile> kept;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    kept = m_unwatched;
  }
  for (const AttachedFile& file : kept) {
    const std::string now = LastWriteTimeText(file.plaintextPath);
    // A file still held open may be half written: it is looked at again.
    if (now.empty() || now == file.lastWriteText || FileHeldOpen(file.plaintextPath)) continue;
    std::lock_guard<std::mutex> guard(m_host->Lock());
    auto it = std::find_if(m_unwatched.begin(), m_unwatched.end(),
                           [&](const AttachedFile& f) { return f.plaintextPath == file.plaintextPath; });
    if (it == m_unwatched.end()) continue;
    it->lastWriteText = now;  // this state goes back now; shut-down compares with it
    const bool queued = std::any_of(m_reencryptQueue.begin(), m_reencryptQueue.end(),
                                    [&](const ReencryptEntry& e) { return e.plaintextPath == file.plaintextPath; });
    if (queued) continue;
    ReencryptEntry entry = ChangedEntry(file);
    entry.keepPlaintext = true;
    m_reencryptQueue.push_back(std::move(entry));
  }
}

void CEditWatch::ApplyOutcome(const ReencryptEntry& entry, const EncryptBackResult& result) {
  const ReencryptOutcome outcome = result.outcome;
  if (outcome == ReencryptOutcome::kBusy || outcome == ReencryptOutcome::kClosing) return;  // stays queued
  if (outcome == ReencryptOutcome::kFailed) {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    for (ReencryptEntry& e : m_reencryptQueue) {
      if (e.plaintextPath != entry.plaintextPath) continue;
      e.notBefore = std::chrono::steady_clock::now() + m_retryAfterFailure;
      if (result.failure) e.failureTold = true;  // ReencryptOne told it
    }
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    auto it = std::find_if(m_reencryptQueue.begin(), m_reencryptQueue.end(),
                           [&](const ReencryptEntry& e) { return e.plaintextPath == entry.plaintextPath; });
    if (it != m_reencryptQueue.end()) m_reencryptQueue.erase(it);
    if (outcome == ReencryptOutcome::kDeclined) {
      // Not saved back: it stays where it is, named at shut-down, and is
      // never compared away as "unchanged".
      m_unwatched.erase(std::remove_if(m_unwatched.begin(), m_unwatched.end(),
                                       [&](const AttachedFile& f) { return f.plaintextPath == entry.plaintextPath; }),
                        m_unwatched.end());
    }
  }
  SettleEncryptBack(m_host->Ledger(), entry.plaintextPath, result, entry.keepPlaintext);
}

ReencryptEntry CEditWatch::ChangedEntry(const AttachedFile& file) {
  ReencryptEntry entry;
  entry.plaintextPath = file.plaintextPath;
  entry.encryptedPath = file.encryptedPath;
  entry.destFolder = FolderOf(file.encryptedPath);
  entry.displayName = file.displayName;
  return entry;
}

void CEditWatch::SaveBackBeforeClosing() {
  Stop();
  std::vector<EditWatchEntry> entries;
  std::vector<AttachedFile> unwatched;
  std::vector<std::string> queued;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    entries.swap(m_editQueue);
    unwatched.swap(m_unwatched);
    // Kept plaintexts already waiting to go back go with the queue below and
    // are removed once saved.
    for (ReencryptEntry& e : m_reencryptQueue) {
      e.keepPlaintext = false;
      queued.push_back(e.plaintextPath);
    }
  }
  unwatched.erase(std::remove_if(unwatched.begin(), unwatched.end(),
                                 [&](const AttachedFile& f) {
                                   return std::find(queued.begin(), queued.end(), f.plaintextPath) != queued.end();
                                 }),
                  unwatched.end());
  std::vector<EditWatchEntry> stillOpen;
  std::vector<AttachedFile> ended;
  for (EditWatchEntry& entry : entries) {
    if (EntryInUse(entry)) {
      stillOpen.push_back(std::move(entry));
      continue;
    }
    ended.push_back({entry.plaintextPath, entry.lastWriteText, entry.encryptedPath, entry.displayName});
    for (AttachedFile& file : entry.attached) ended.push_back(std::move(file));
  }
  std::vector<AttachedFile> heldOpen;
  for (AttachedFile& file : unwatched) {
    if (FileHeldOpen(file.plaintextPath)) {
      heldOpen.push_back(std::move(file));
    } else {
      ended.push_back(std::move(file));
    }
  }
  std::vector<AttachedFile> unchanged;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    for (EditWatchEntry& entry : stillOpen) m_editQueue.push_back(std::move(entry));
    for (AttachedFile& file : heldOpen) m_unwatched.push_back(std::move(file));
    for (const AttachedFile& file : ended) {
      if (WrittenSinceOpened(file.plaintextPath, file.lastWriteText)) {
        m_reencryptQueue.push_back(ChangedEntry(file));
      } else {
        unchanged.push_back(file);
      }
    }
  }
  for (const AttachedFile& file : unchanged) RetirePlaintext(file);
  // Every change waiting to go back is tried now, retries included.
  for (const ReencryptEntry& entry : ReencryptQueue()) ApplyOutcome(entry, ReencryptOne(entry, true));
}

void CEditWatch::QueueRecovered(const std::string& plaintextPath, const std::string& encryptedPath,
                                const std::string& displayName, bool replaceConfirmed) {
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    ReencryptEntry entry = ChangedEntry({plaintextPath, {}, encryptedPath, displayName});
    entry.replaceConfirmed = replaceConfirmed;
    m_reencryptQueue.push_back(std::move(entry));
  }
  Resume();
}

bool CEditWatch::HasOpenPrograms() {
  std::lock_guard<std::mutex> guard(m_host->Lock());
  return !m_editQueue.empty();
}

void CEditWatch::Resume() {
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(m_host->Lock());
    if (!m_threadRunning && (!m_editQueue.empty() || !m_reencryptQueue.empty() || !m_unwatched.empty())) {
      m_threadRunning = true;
      m_stopEditWatch = false;
      start = true;
    }
  }
  if (start) {
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this] { EditWatchThread(); });
  }
}

EncryptBackResult CEditWatch::ReencryptOne(const ReencryptEntry& entry, bool atShutdown) {
  EncryptBackResult result;
  CFolderListCtrl* list = m_host->FolderList();
  OperationHost& ops = m_host->Operations();
  if ((m_stopEditWatch && !atShutdown) || ops.Worker().Get() == WORKER_CLOSE_REQUESTED) {
    result.outcome = ReencryptOutcome::kClosing;
    return result;
  }
  if (!list) return result;
  // A box or dialog is open above the dialog (a start-up notice, a
  // question): this one's questions and notices wait until it has closed,
  // rather than opening on top of it.
  wxWindow* top = platform::ui::TopModalWindow();
  if (top && top != m_host->OwnerWindow()) {
    result.outcome = ReencryptOutcome::kBusy;
    return result;
  }
  CFolderListCtrl::BusyScope busy(*list);
  if (!busy.held()) {
    result.outcome = ReencryptOutcome::kBusy;
    return result;
  }
  // The list stays marked busy throughout; its own questions are asked.
  const PlaintextLedger& ledger = m_host->Ledger();
  result = EncryptBack(entry.plaintextPath, entry.encryptedPath, &ops, list, list->encryptor().key(),
                       list->shownFolder(), entry.replaceConfirmed, ledger.mountinfo(), ledger.deviceRoot(),
                       ledger.dataFolder());
  if (result.outcome == ReencryptOutcome::kFailed && result.failure && !entry.failureTold) {
    const std::string reason =
        result.notItsDisk
            ? FormatText(platform::ui::LoadString(IDS_REASON_NOT_ITS_DISK), {DisplayText(result.failure.path)})
            : platform::FileErrorText(result.failure);
    ShowFormattedErrorMessage(IDS_ENCRYPT_BACK_FAILED, {entry.displayName, entry.destFolder, reason,
                                                        entry.plaintextPath});
  }
  if (result.outcome == ReencryptOutcome::kSaved && !result.notReplaced.empty()) {
    // Both names: the file left as it was, and the new one beside it.
    platform::ui::MessageBoxRequest box;
    box.owner = m_host->OwnerWindow();
    box.text = FormatText(platform::ui::LoadString(result.origin == OriginCheck::kOtherKey ? IDS_SAVED_BESIDE_OTHER_KEY
                                                                                            : IDS_SAVED_BESIDE_NEWER),
                          {DisplayText(result.notReplaced), DisplayText(result.savedInto)});
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Information;
    platform::ui::ShowMessageBox(box);
  }
  return result;
}

std::vector<EditWatchEntry> CEditWatch::EditQueue() {
  std::lock_guard<std::mutex> guard(m_host->Lock());
  return m_editQueue;
}

std::vector<ReencryptEntry> CEditWatch::ReencryptQueue() {
  std::lock_guard<std::mutex> guard(m_host->Lock());
  return m_reencryptQueue;
}

std::vector<UnsavedFile> CEditWatch::UnsavedFiles() {
  std::vector<UnsavedFile> unsaved;
  for (const LedgerEntry& e : m_host->Ledger().Survey()) {
    for (UnsavedFile& f : FilesToName(e)) unsaved.push_back(std::move(f));
  }
  return unsaved;
}

std::vector<std::string> CEditWatch::FoldersInUse() {
  PlaintextLedger& ledger = m_host->Ledger();
  std::vector<std::string> inUse;
  for (EditWatchEntry& e : EditQueue()) {
    if (!EntryInUse(e)) continue;
    // Kept past this session: the record names who edits it now.
    RecordEditorsOf(e);
    inUse.push_back(ledger.FolderOf(e.plaintextPath));
    for (const AttachedFile& f : e.attached) inUse.push_back(ledger.FolderOf(f.plaintextPath));
  }
  std::sort(inUse.begin(), inUse.end());
  inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
  return inUse;
}

std::vector<UnsavedFile> CEditWatch::SettleTemporaryFolder(bool nameHeld) {
  const std::vector<std::string> inUse = FoldersInUse();
  return SettleAtExit(
      m_host->Ledger(),
      [&](const std::string& folder) { return std::binary_search(inUse.begin(), inUse.end(), folder); }, nameHeld);
}

std::vector<LedgerEntry> CEditWatch::CleanUpTemporaryFolder() {
  const std::vector<std::string> inUse = FoldersInUse();
  return m_host->Ledger().ReleaseAll(
      [&](const std::string& folder) { return std::binary_search(inUse.begin(), inUse.end(), folder); });
}

}  // namespace filemanager
