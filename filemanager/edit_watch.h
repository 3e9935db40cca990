// Opening encrypted files for viewing or editing, and the watch of the
// programs they were opened in.
//
// What it owns: opening a file row (the plaintext is decrypted into a private
// folder the plaintext ledger makes and records, named as the user sees the
// file, and the desktop's program is started for it; a plaintext that is
// itself a program, an executable script or a desktop launcher is never
// started), the queue of watched programs, and the thread that looks at one
// watched entry per second. When an entry's program has ended, a changed
// plaintext is queued to be encrypted back (reencrypt.h) into the file it
// came from, and the folder of every other plaintext is handed to the ledger.
//
// What it never does: delete a file or a folder (only the ledger deletes in
// the temporary folder, through its gate), or write an encrypted file itself.
//
// Linux programs often hand a file to an instance that already runs and exit
// at once. An entry therefore counts as "in use" while its own process runs,
// while any other process of the session it was started in runs (launchers
// that start the real program and return), while a process of the desktop's
// program for the file runs (the instance it was handed to), or while any
// process holds one of its plaintexts open; an entry that has ended is
// attached to a still watched entry of the same file type before it is given
// up.
//
// Most editors hold nothing open between saves, and may run on after Exit or
// a kill of this program. The processes an entry counts as its program (its
// own, its session's, its application's) are therefore named in the record
// of each of its plaintexts, at the launch, then as they outlive a look (a
// bounded number of times a minute: short helpers that an editor runs all
// the time are not named), and again at Exit, so that
// the ledger's gate keeps the copy while one of them runs, in later sessions
// too; a start hands such a copy to its own watch (WatchEarlierEditors),
// which settles it as any other once those processes have ended.
//
// A changed plaintext is given to the ledger only after it has been encrypted
// back (the ledger then records what went back); a declined one stays for the
// shut-down message and the next start. When the list is busy, or another
// box or dialog of the program is open (an encrypt-back asks and tells in
// boxes of its own, which come one after the other), the plaintext is tried
// again at the next pass (each second). When the write fails, the person is
// told once, with the file, the reason and where the plaintext is kept; it
// is tried again quietly after kRetryAfterFailure, and the shut-down names
// it while its changes are not back.
//
// Threads: OpenEncryptedFile, Stop and the clean-up run on the user-interface
// thread; the watch runs on its own thread at the lowest priority. The host's
// lock (the main dialog's m_lock) guards both queues and the attached lists;
// it is never held across a sleep, a process look-up, a file comparison or a
// request sent to the user-interface thread. The watch thread reaches the
// folder list only through requests run on the user-interface thread, which
// are abandoned when Stop is called, so Stop never waits on a thread that is
// sending to the dialog.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/folder_row.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/reencrypt.h"
#include "filemanager/worker_state.h"

class wxWindow;

namespace filemanager {

class CFolderListCtrl;

// What the edit watch uses of the main dialog. All of it must outlive the
// CEditWatch that uses it.
class EditWatchHost {
 public:
  virtual ~EditWatchHost() = default;
  // The dialog's operation piece: worker state (with m_lock), progress,
  // status refresh, list reload and the one-event pump.
  virtual OperationHost& Operations() = 0;
  // m_lock of the main dialog (the worker state's lock).
  virtual std::mutex& Lock() { return Operations().Worker().lock(); }
  // The folder list (its key, its questions, its busy mark).
  virtual CFolderListCtrl* FolderList() = 0;
  // The temporary folder (private, 0700).
  virtual std::string TempFolder() = 0;
  // The owner of messages 2025 and 2026 (the main dialog's window; may be null).
  virtual wxWindow* OwnerWindow() = 0;
  // The ledger of the temporary folder's private folders.
  virtual PlaintextLedger& Ledger() = 0;
};

// A plaintext opened while an entry's program was running and taken to
// belong to that program.
struct AttachedFile {
  std::string plaintextPath;
  std::string lastWriteText;
  std::string encryptedPath;
  std::string displayName;
};

// One watched program (created by StartEditWatch, owned by the edit queue).
struct EditWatchEntry {
  std::uint64_t id = 0;     // serial number within the watch
  pid_t process = 0;        // the process started for the plaintext; 0 once it has ended
  pid_t session = 0;        // the session it was started in (its own id); 0 once it has ended
  std::uint64_t sessionStart = 0;  // the start ticks of process (0: unknown)
  std::string application;  // the executable of the desktop's program for the file, "" unknown
  std::string plaintextPath;
  std::string lastWriteText;  // LastWriteTimeText right after decryption
  std::string encryptedPath;
  std::string displayName;    // the row's label (with ".tvo")
  bool hasAttached = false;
  std::vector<AttachedFile> attached;
  std::chrono::steady_clock::time_point started{};  // when the program was started
  // The processes last recorded as the editors of its plaintexts, and for
  // how many plaintexts (the record of each names them, so that a later
  // session keeps a copy while they run: after Exit, and after a kill).
  std::vector<EditorProcess> recordedEditors;
  std::size_t recordedFiles = 0;
  // The editors running at the last look, and the looks since the records
  // were last written (both for the bound on rewriting them).
  std::vector<EditorProcess> seenAtLastLook;
  unsigned looksSinceRecorded = 0;
  // An earlier session's copy taken into this watch at a start: the editors
  // its record names (the entry is in use while one of them runs).
  std::vector<EditorProcess> earlierEditors;
};

// One changed plaintext waiting to be encrypted back. The destination travels
// with the request.
struct ReencryptEntry {
  std::string plaintextPath;
  std::string encryptedPath;
  std::string destFolder;   // the folder of encryptedPath
  std::string displayName;
  std::chrono::steady_clock::time_point notBefore{};  // next try (after a failed write)
  // A plaintext kept until shut-down (no program to wait for): it stays
  // after it has been saved back, and is compared again at shut-down.
  bool keepPlaintext = false;
  // A failed write was told to the person (once: the retries are quiet).
  bool failureTold = false;
  // The person has already said in words that the changes replace the
  // encrypted file (the start-up question): no replace question follows.
  bool replaceConfirmed = false;
};


class CEditWatch {
 public:
  // A failed re-encryption is tried again after this long.
  static constexpr std::chrono::seconds kRetryAfterFailure{30};
  // How long the watch sleeps between passes.
  static constexpr std::chrono::milliseconds kPassInterval{1000};
  // Shorter passes (and retries after a failure) for tests; call before the
  // first open.
  void SetIntervalsForTesting(std::chrono::milliseconds pass, std::chrono::milliseconds retry,
                              std::chrono::milliseconds launcherGrace = std::chrono::milliseconds(0)) {
    m_passInterval = pass;
    m_retryAfterFailure = retry;
    m_launcherGrace = launcherGrace;
  }
  // A program that ends this soon after it was started is taken for a
  // launcher that handed the file to a program the watch cannot follow (a
  // wrapper script, a sandboxed package, an instance of another name): its
  // plaintexts are not given up but kept until shut-down, where they are
  // compared once more (SaveBackBeforeClosing). One already changed when the
  // watch sees the launcher's end (the program saved before that look) goes
  // back at once and is kept all the same; later saves go back as they are
  // written.
  static constexpr std::chrono::seconds kLauncherGrace{10};
  // The records of an entry's plaintexts are rewritten by its looks at most
  // once in this many looks (a look a second or less often: at most 20
  // times a minute), and name only the editors that outlive a look: a
  // program that runs a short helper at every moment (a shell loop's sleep,
  // a spell checker) does not rewrite them every second.
  static constexpr unsigned kRecordEveryLooks = 3;

  explicit CEditWatch(EditWatchHost* host);
  // Stops the thread (Stop()) when one was started.
  ~CEditWatch();
  CEditWatch(const CEditWatch&) = delete;
  CEditWatch& operator=(const CEditWatch&) = delete;

  // Opens one encrypted file row (double-click or Enter). Messages: 2026 when
  // that file is being edited, 2025 when it cannot be
  // decrypted, 2040 when the plaintext is a program (it is deleted, never
  // started). When the ledger still keeps a plaintext of the same encrypted
  // file (declined, or left by an earlier run), the person is asked (2076)
  // whether to open that copy or decrypt a second one. When the desktop
  // cannot start a program, the plaintext's folder is shown in the desktop's
  // folder window and the plaintext is not watched. Refused silently while
  // the list is busy. User-interface thread.
  void OpenEncryptedFile(const FolderRow& row);

  // True when a watched entry, an attached file or a plaintext waiting to go
  // back came from this encrypted file: the same path, or the same file
  // (device and inode) reached by another path. A file of the same name in
  // another folder is another file. Any thread.
  bool IsFileBeingEdited(const std::string& encryptedPath);

  // Queues a started program and starts the watch thread when none runs.
  // application: the executable of the desktop's program for the plaintext
  // ("" when unknown). User-interface thread.
  void StartEditWatch(pid_t process, const std::string& plaintextPath, const std::string& lastWriteText,
                      const FolderRow& row, bool hasAttached, const std::string& application = {});

  // The lowest id of a running process whose executable is exactly this
  // path, or 0 when none (or the path is empty).
  static pid_t FindProcessByImagePath(const std::string& executable);

  // The last-write time of a file in local time, as
  // "%04d/%02d/%02d %02d:%02d:%02d.%d" with milliseconds; "" when the file
  // cannot be examined (a plaintext its program removed).
  static std::string LastWriteTimeText(const std::string& path);

  // One pass over the re-encryption queue (from the last entry to the
  // first): every entry that is due is sent to the user-interface thread and
  // encrypted into its own folder; saved and declined plaintexts are deleted,
  // the others stay queued. Called by the watch thread; returns false when the
  // watch was stopped meanwhile.
  bool ReencryptEditedFiles();

  // True while the watch thread runs (m_editThread is not null): programs are
  // still watched or changes wait to be saved back.
  bool IsRunning();

  // Ends the watch: nothing more is encrypted back. Returns once the thread
  // has ended (a request it was waiting on is abandoned, so the wait is
  // short); the thread is never left running on its own. Returns false only
  // when called from inside a request the thread is waiting on (the thread
  // cannot end before the request does); it is then still joinable and a later
  // Stop joins it. User-interface thread.
  bool Stop();

  // At Exit and close, before the dialog ends (user-interface thread, the list
  // not busy): stops the watch, then encrypts back, by the road of a drop with
  // its questions and progress, every changed plaintext whose program has
  // ended and every changed plaintext that was shown in its folder because no
  // program could open it; unchanged ones are removed. Entries whose program
  // still runs stay queued (Resume() restarts the watch for them).
  void SaveBackBeforeClosing();
  // After SaveBackBeforeClosing: true when programs still hold plaintexts
  // (the Exit button's message 2015).
  bool HasOpenPrograms();
  // Restarts the watch thread when entries wait (the user went back from Exit).
  void Resume();
  // Queues a plaintext found changed at start-up (after a crash, or kept
  // after a declined question) for the normal road back into its encrypted
  // file; replaceConfirmed: the person answered the start-up question, which
  // says that the changes replace the file, so no replace question follows.
  // User-interface thread.
  void QueueRecovered(const std::string& plaintextPath, const std::string& encryptedPath,
                      const std::string& displayName, bool replaceConfirmed = false);

  // Takes a plaintext an earlier session kept because its editor still runs
  // (the editors its record names) into this watch: when they have ended it
  // goes back (changed: with the replace question) or to the ledger's gate,
  // as a plaintext opened in this session. changed: it already holds changes
  // not encrypted back, which go back even if nothing more is written.
  // User-interface thread.
  void WatchEarlierEditors(const std::string& plaintextPath, const std::string& encryptedPath,
                           const std::string& displayName, const std::vector<EditorProcess>& editors, bool changed);

  // After Stop: what the shut-down names to the person, as the ledger's gate
  // sees it: every private folder that holds changes not encrypted back,
  // files besides a plaintext (a "Save As" of its program), or no readable
  // record. Nothing is deleted.
  std::vector<UnsavedFile> UnsavedFiles();

  // After Stop: the private folders that a watched program may still use
  // (its process, session or application runs, or it holds a file open).
  std::vector<std::string> FoldersInUse();

  // After Stop: hands every private folder of the temporary folder to the
  // ledger's gate, sparing FoldersInUse(); returns what stays.
  std::vector<LedgerEntry> CleanUpTemporaryFolder();

  // After Stop, at the end of a session: what the shut-down names, then every
  // private folder through the gate, sparing FoldersInUse()
  // (SettleAtExit; nameHeld as there). Returns what to name.
  std::vector<UnsavedFile> SettleTemporaryFolder(bool nameHeld = false);

  // The watch thread's body (public for the thread start only).
  void EditWatchThread();

  // How many looks the watch has made at its entries (tests wait for a
  // number of them). Any thread.
  std::uint64_t Looks() const { return m_looks.load(); }

  // Copies of the queues, for tests and the shut-down message.
  std::vector<EditWatchEntry> EditQueue();
  std::vector<ReencryptEntry> ReencryptQueue();

 private:
  // True while the entry's program may still hold its files (its process,
  // its session or its application runs, or a plaintext is held open);
  // clears process once it has ended.
  bool EntryInUse(EditWatchEntry& entry);
  // The running processes that edit the entry's plaintexts: its process, its
  // session's, its application's and the earlier editors that still run.
  static std::vector<EditorProcess> RunningEditorsOf(const EditWatchEntry& entry);
  // Records RunningEditorsOf into the record of each of the entry's
  // plaintexts when they differ from what was recorded last (at the launch,
  // and at Exit: the last word for a later session).
  void RecordEditorsOf(EditWatchEntry& entry);
  // At a look: records the running editors that outlive a look (seen at the
  // last look too, or named already: its own process, the earlier editors,
  // those recorded) when they changed, at most once in kRecordEveryLooks
  // looks; at once when plaintexts were attached. When no recorded editor
  // runs any more, every editor that runs is recorded at once.
  void RecordLastingEditorsOf(EditWatchEntry& entry);
  // Writes editors into the record of each of the entry's plaintexts.
  void WriteEditorRecords(EditWatchEntry& entry, const std::vector<EditorProcess>& editors);
  // Appends an entry to the edit queue and starts the watch thread when none runs.
  void QueueEntry(EditWatchEntry entry);
  // Looks at the first entry: moves it to the back while in use, attaches it
  // to another entry of its file type when it has ended, and otherwise
  // returns its id for FinishEntry (0: nothing to finish).
  std::uint64_t LookAtFirstEntry();
  // Queues the changed plaintexts of an ended entry for re-encryption and
  // deletes the others.
  void FinishEntry(std::uint64_t id);
  // Runs on the user-interface thread. atShutdown: the watch is stopped on
  // purpose for the last save-back, which still runs. Tells a failed write
  // whose entry has not been told yet.
  EncryptBackResult ReencryptOne(const ReencryptEntry& entry, bool atShutdown = false);
  // Applies an outcome to the queue: saved and gone plaintexts are removed,
  // declined ones kept, failed ones retried later (and marked told).
  void ApplyOutcome(const ReencryptEntry& entry, const EncryptBackResult& result);
  // Sorts one ended plaintext: changed into the re-encryption queue (under
  // the lock), unchanged retired.
  static ReencryptEntry ChangedEntry(const AttachedFile& file);
  // Sleeps one pass; false when woken by Stop.
  bool SleepPass();
  // Queues the plaintexts kept until shut-down that were written since they
  // were last looked at (and are no longer held open) for saving back.
  void QueueWrittenKeptPlaintexts();
  // Hands the private folder of a plaintext whose entry is done to the ledger.
  void RetirePlaintext(const AttachedFile& file);
  // The path of a plaintext of row that the ledger keeps (no program of this
  // run watches it), or "" when there is none; changed: it holds changes not
  // encrypted back.
  std::string KeptPlaintextOf(const FolderRow& row, bool* changed);
  // True when this run already watches, keeps or queues the plaintext.
  bool WatchedHere(const std::string& plaintextPath);
  // Starts the desktop's program on a plaintext of row and watches it
  // (lastWrite: what "unchanged" is compared with when it ends).
  void LaunchPlaintext(const std::string& plaintext, const std::string& lastWrite, const FolderRow& row);

  EditWatchHost* m_host;
  // Guarded by the host's lock.
  std::vector<EditWatchEntry> m_editQueue;
  std::vector<ReencryptEntry> m_reencryptQueue;
  // Plaintexts shown in their folder because no program could open them:
  // compared at shut-down like the others.
  std::vector<AttachedFile> m_unwatched;
  bool m_threadRunning = false;  // m_editThread != null
  std::uint64_t m_serial = 0;
  std::chrono::milliseconds m_passInterval = kPassInterval;
  std::chrono::milliseconds m_retryAfterFailure = kRetryAfterFailure;
  std::chrono::milliseconds m_launcherGrace = kLauncherGrace;
  std::thread m_thread;
  std::atomic<bool> m_stopEditWatch{false};
  std::atomic<bool> m_inRequest{false};  // a request of the thread runs on the user-interface thread
  std::atomic<std::uint64_t> m_looks{0};
  // Wakes the sleeping thread at Stop.
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::condition_variable m_ended;
  CDecryptReader m_reader;
};

// The name a plaintext or a dragged-out file gets for an encrypted file's
// label or relative path: without a real ".tvo" ending (ASCII letters in any
// case), and only when something remains ("a.txt.tvo" -> "a.txt"; "a.tvox",
// ".tvo" and "a" stay as they are).
std::string StripTvoEnding(const std::string& name);

// Decrypts the encrypted file at encryptedPath (context's reader, key and
// host; its temporary folder is not used) into a new private folder of the
// ledger, names the plaintext as label without its ".tvo", and records it.
// Returns the plaintext's path, or "" when the decryption failed or was
// stopped (the empty folder is then released). When the private folder
// itself could not be made and locked, *folderError (if given) tells why
// (PlaintextLedger::CreateFolder); otherwise its error is 0. User-interface
// thread.
std::string DecryptForOpening(PlaintextLedger& ledger, const DecryptContext& context, const std::string& encryptedPath,
                              const std::string& label, FolderFailure* folderError = nullptr);

// A new folder inside folder: folder + "/" + prefix + six random characters,
// created 0700 (never an existing one). "" on failure. (The drag-out's
// scratch folders inside its private folder; private folders themselves
// come from the ledger.)
std::string MakeUniquePrivateFolder(const std::string& temp, const std::string& prefix);

}  // namespace filemanager
