// The plaintext ledger: the one owner of the private folders in the temporary
// folder (the folder of an opened plaintext, the folder of a drag-out, a
// folder an earlier run left). It creates them, writes the record of what it
// put in each (".selvane-origin", plaintext_record.h), and it is the only
// code that deletes a file in them. Every deletion goes through one gate,
// which asks in this order:
//
//   0. is it this session's to judge? A folder this ledger did not make is
//      another session's while that session runs (it holds a lock on each
//      folder it made or took, kOtherSession: untouched, not named; so is a
//      folder whose lock could not be tried, since nothing then tells that
//      no session holds it), and another data folder's when its record names a session that this data
//      folder never ran (kOtherDataFolder: untouched; two data folders share
//      the place only when one was copied from the other); otherwise this
//      ledger takes it, and holds its lock until it is deleted or the
//      session ends (never in a program it starts)
//   1. does any process hold a file in the folder open?          -> keep
//      (or does a process the record names as its editor still run: an
//      editor that holds nothing open between saves, kept after Exit or a
//      kill while it runs)
//   2. does it hold anything besides what we wrote and the record? -> keep, name
//      (a regular file whose bytes, size and digest, equal a version already
//      stored encrypted, such as an editor's backup of the plaintext as it
//      was decrypted or encrypted back, holds nothing new and does not count)
//   3. has what we wrote changed since (size, time, digest)?       -> keep until
//      it was encrypted back over its encrypted file, or the person answered
//      a question that says in words that the changes will be lost
//   4. otherwise                                                   -> delete
//
// What a kept folder holds is named whole: every file in it, the plaintext
// too, each with why it is kept.
//
// A folder without a readable record is kept and named, never emptied: it was
// ours, and the person may need what is in it. What a session cannot settle
// stays for the next start. The ledger of a session of the emergency KeyGlyph
// touches only the folders it made itself in that session (its decoy key's
// plaintexts): what earlier sessions left is neither changed nor deleted nor
// listed, and its records carry a mark, so that a start with the real key
// keeps and names a changed decoy plaintext instead of sending it back.
//
// What it never does: decrypt or encrypt, start or watch programs, show a
// window, follow a link, or delete a folder recursively. Deleting a folder is
// unlinking the files the gate let go (each checked again for size, time and
// digest just before), then rmdir of what is then empty; every step works
// from the folder's descriptor, never through a link.
//
// Threads: the calls are short file operations and may run on any thread;
// two calls on the same folder must not overlap (the edit watch and the
// dialog take turns under the dialog's lock or on the user-interface thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filemanager/plaintext_record.h"
#include "platform/sys/folder_identity.h"

namespace filemanager {

// Who holds files open. The real one looks at every process's descriptors
// (open_files.h); tests put in a fake.
class OpenFileProbe {
 public:
  virtual ~OpenFileProbe() = default;
  // True when a process holds a file below folder open (links not followed).
  virtual bool AnyHeldOpen(const std::string& folder) = 0;
  // True when one of the processes a record names as the plaintext's editors
  // still runs (editor_process.h: the same process, not another one that got
  // its id).
  virtual bool AnyRuns(const std::vector<EditorProcess>& editors);
};

// A digest as FileState keeps it: lower-case hex, two digits per byte.
std::string DigestText(const unsigned char* digest, std::size_t n);
// The state of a regular file (never through a link); false when it is gone
// or not a regular file, or cannot be read.
bool TakeFileState(const std::string& path, FileState* state);
// True when the file at path is no longer what state describes (a file that
// is gone counts as unchanged: nothing of it is left to lose).
bool FileChangedSince(const std::string& path, const FileState& state);

// The version of the encrypted file at path now (never through a link);
// false when it is gone, not a regular file, or cannot be read.
bool TakeEncryptedVersion(const std::string& path, EncryptedVersion* version);
// True when the file at path is exactly that version (every field equal).
bool IsSameVersion(const std::string& path, const EncryptedVersion& version);

// True when the file at path is that version read again through the very
// mount through which it was read (through: that mount, as
// platform::MountStayed tells it, its device and point, and path reached
// through it now), under another inode number (a FUSE driver may number a
// file anew),
// with its size, last-write time and digest equal. Never through another
// mount: equal bytes on another device are a byte copy as often as the
// version itself (a backup, a stick made from the same image, the same stick
// mounted anew cannot be told from its copy), so false where through names
// no such mount (the data folder's mount, a record of an earlier version)
// or that mount is gone.
bool IsSameVersionRemounted(const std::string& path, const EncryptedVersion& version,
                            const std::optional<ReachedThrough>& through,
                            const std::string& mountinfo = platform::kMountInfoPath,
                            const std::string& deviceRoot = "/");

// Prefixes of the private folders the ledger makes.
inline constexpr const char kOpenFolderPrefix[] = "open-";
inline constexpr const char kDragFolderPrefix[] = "drag-";

// Where the encrypted file of a record is now. Every reader that uses the
// record's encrypted path (the start, encrypting back, the kept-copy check)
// goes through LocateEncrypted.
enum class EncryptedWhere {
  kAsRecorded,  // the recorded path still lies on the recorded file system (or the record has no location)
  kMoved,       // that file system is mounted elsewhere now: path is on it
  kNotMounted,  // that file system is not mounted: nothing may be written to the recorded path
  // The mount the file was reached through went, and a file system of its
  // identity is mounted (again, or a copy of it) with exactly the version
  // the plaintext began from at path: written there only after the person
  // said so, in a question that says it was attached again.
  kAttachedAgain,
};
struct EncryptedLocation {
  EncryptedWhere where = EncryptedWhere::kAsRecorded;
  std::string path;  // where to look for the encrypted file (the recorded path unless kMoved or kAttachedAgain)
};
// Resolves the record's encrypted path against the mount table and the
// /dev tree (tests feed their own). A record without a location keeps its
// path. A change goes back only through the mount its file was reached
// through, whatever its file system: sticks made from one image share their
// UUID, label and paths, FAT sticks mounted through FUSE share their source,
// and a stick swapped for its byte copy is mounted at the same place, so no
// file system is named by its identity alone. A record that names another
// mount than the data folder's (reachedThrough) is resolved only while that
// very mount is mounted (platform::MountStayed: its unique id, or on a
// kernel that gives none the attachment of its disk or the program's mount
// watch that never saw it go); only that mount is asked for its id. Once it
// went, a file system of the same identity mounted again whose file at the
// path within is exactly the version the plaintext began from (size, time,
// the digest of its bytes) gives kAttachedAgain, at the mount point the
// record names first; anything else is kNotMounted (another version, or
// nothing of that identity mounted: the change is kept and named).
// A file on the data folder's own mount (and, as
// before, a record of an older run on the file system of dataFolder, the
// session's data folder) is reached through the mount that holds
// dataFolder, and only through it (kNotMounted when that mount does not
// reach its path). A record of an earlier version that names no mount for a
// file of another file system than the data folder's is kNotMounted: which
// mount it came through cannot be told. Without dataFolder (no session) the
// file system is looked for by its identity. A file system named only by its
// device number (no UUID, no source) is taken to be the same one when the
// recorded path still lies on a file system named by a device number at the
// same path within: such numbers change across reboots, and nothing better
// tells.
EncryptedLocation LocateEncrypted(const PlaintextRecord& record, const std::string& mountinfo = platform::kMountInfoPath,
                                  const std::string& deviceRoot = "/", const std::string& dataFolder = {});
// The mount an absolute file path is reached through, for its record: the
// data folder's own mount (the data folder's device, a part of the file
// system its mount holds), or else that very mount, whatever its file
// system, as platform::MountOfFile tells it (its unique id, 0 where the
// kernel gives none, and then the attachment of its disk where that can be
// told again and how this program's mount watch sees it). Nothing where
// dataFolder is "" or the mounts cannot be told.
std::optional<ReachedThrough> ReachedThroughOf(const std::string& path, const std::string& dataFolder,
                                               const std::string& mountinfo = platform::kMountInfoPath,
                                               const std::string& deviceRoot = "/");
// The location of an absolute file path for a record: its folder's identity
// with the file's name added to the path within. Nothing when it cannot be
// identified.
std::optional<platform::FolderIdentity> LocationOf(const std::string& path,
                                                   const std::string& mountinfo = platform::kMountInfoPath,
                                                   const std::string& deviceRoot = "/");

// True when the plaintext of a record is no longer what the record holds.
bool PlaintextChanged(const std::string& folder, const PlaintextRecord& record);

enum class FolderKind { kOpened, kDrag };

// Why PlaintextLedger::CreateFolder made no folder.
struct FolderFailure {
  int error = 0;       // an errno value, never 0 after a failure
  std::string unsafe;  // a folder on the way that another user can change, when that is why
};

// Why the gate keeps a folder (or that it may go).
enum class Verdict {
  kMayGo,       // nothing of the person's would be lost
  kHeldOpen,    // a process holds a file in it open
  kOtherFiles,  // it holds files besides the ones we wrote
  kChanged,     // what we wrote has changed and was not encrypted back
  kNoRecord,    // no readable record (or not a private folder of ours)
  kOtherSession,     // a running session holds it (made it, or took it), or its lock could not be tried: untouched, not named
  kOtherDataFolder,  // its record is another data folder's (one that shares the place): untouched
};

// One entry of the temporary folder, as the gate sees it.
struct LedgerEntry {
  std::string path;  // the private folder (or the entry of the temporary folder)
  FolderKind kind = FolderKind::kOpened;
  Verdict verdict = Verdict::kNoRecord;
  bool privateFolder = false;           // a real private folder of ours (with or without a record)
  bool hasRecord = false;
  PlaintextRecord record;               // an opened plaintext's record
  std::vector<std::string> otherFiles;  // full paths of files besides ours
  std::vector<std::string> changedFiles;  // full paths of files we wrote that changed
  // Full paths of files beside ours whose bytes equal a version stored
  // encrypted: they go with the folder, and are named when it stays.
  std::vector<std::string> storedCopies;
  bool changed = false;                 // what we wrote changed (whatever came first)
  // The files that go with the folder (ours and stored copies), as the gate
  // saw them (a regular file's digest too).
  std::vector<DragRecordFile> seen;
  bool removed = false;                 // the ledger deleted it
  // Kept (kHeldOpen) because a process its record names as the plaintext's
  // editor still runs.
  bool editorRuns = false;
};

// Why a file the ledger keeps is kept, as the person is told.
enum class KeptReason {
  kChanged,            // our plaintext, changed and not encrypted back
  kPlaintextUnchanged,  // our plaintext, unchanged, kept with what is beside it
  kHeldOpen,           // our plaintext, still open in a program
  kSavedBeside,        // a file a program saved beside the plaintext
  kStoredCopy,         // a file beside equal to a version stored encrypted, kept with the rest
  kDragChanged,        // a drag-out copy the drop target changed
  kDragCopy,           // a drag-out copy, unchanged, kept with what is beside it
  kDragCutOff,         // a copy made for a drag-out that was cut off: maybe incomplete
  kNoRecord,           // no record of where it came from
  kMadeByProgram,      // a folder or link a program made there
  // our plaintext, whose editor (of an earlier session) still runs: this
  // session watches it and settles it once that editor has ended
  kWatchedEditor,
};

// Something the ledger keeps that is named to the person.
struct UnsavedFile {
  std::string displayName;    // the encrypted file's label, or the file's own name
  std::string encryptedPath;  // where a plaintext should have gone ("" otherwise)
  std::string plaintextPath;  // where the content is
  KeptReason reason = KeptReason::kNoRecord;
};
// What of a kept entry is to be named: when anything in it holds something
// of the person's (a changed plaintext or drag-out copy, a file beside ours,
// no readable record), every file in it, ours included, each with its
// reason; an entry that is not a private folder of ours is named itself. A
// plaintext kept only because a program holds it, unchanged, is not named.
std::vector<UnsavedFile> FilesToName(const LedgerEntry& entry);

class PlaintextLedger {
 public:
  // probe: who holds files open; null: every process's descriptors.
  explicit PlaintextLedger(std::string tempFolder = {}, std::shared_ptr<OpenFileProbe> probe = nullptr);
  // Drops the locks of the folders it holds (the session ends).
  ~PlaintextLedger();
  PlaintextLedger(const PlaintextLedger&) = delete;
  PlaintextLedger& operator=(const PlaintextLedger&) = delete;

  void SetTempFolder(const std::string& folder) { m_temp = folder; }
  // Where the temporary folder lies in the person's state folder: base (the
  // home, or "/") from which every new private folder's way is checked
  // again (platform::OpenGuardedFolder), so that a folder on it that another
  // user can change by then is refused. Empty (the data folder's own
  // temporary folder): not checked.
  void SetGuardedFrom(const std::string& base) { m_guardedFrom = base; }
  // Where the mount table and the /dev tree are read (records hold where
  // their encrypted file is on its file system); the machine's own unless
  // tests feed a fake tree.
  void SetMountTable(const std::string& mountinfo, const std::string& deviceRoot) {
    m_mountinfo = mountinfo;
    m_deviceRoot = deviceRoot;
  }
  const std::string& mountinfo() const { return m_mountinfo; }
  const std::string& deviceRoot() const { return m_deviceRoot; }
  // The session's data folder: encrypted files on its file system are
  // reached through its own mount (LocateEncrypted).
  void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }
  const std::string& dataFolder() const { return m_dataFolder; }
  // LocateEncrypted with this ledger's mount table and data folder.
  EncryptedLocation Locate(const PlaintextRecord& record) const {
    return LocateEncrypted(record, m_mountinfo, m_deviceRoot, m_dataFolder);
  }
  // Where the temporary folder is a place several data folders can share (a
  // lasting folder named by the data folder's identity, which a copy of the
  // data folder shares): run is this session's (written into every record),
  // runs every session's of this data folder (data_folder_id.h). A record
  // of a run not among them is another data folder's. Without runs (the data
  // folder's own temporary folder) records carry none and every record is
  // this data folder's.
  void SetRuns(const std::string& run, const std::vector<std::string>& runs);
  // Where earlier versions kept the plaintexts of every data folder of one
  // file system identity and path (sticks made from one image shared it):
  // AdoptLegacy takes from there what is this data folder's for certain.
  void SetLegacyFolder(const std::string& folder) { m_legacy = folder; }
  const std::string& legacyFolder() const { return m_legacy; }
  // Moves into the temporary folder the entries of the legacy folder that
  // are this data folder's for certain: an opened plaintext's folder that
  // no running session holds, whose encrypted file, reached through this
  // data folder's own mount, is still exactly the version its record names
  // (the other sticks' files are other versions: another device), or that
  // version read again through the very mount its record names
  // (IsSameVersionRemounted). A file of equal bytes on a stick mounted
  // anew is not taken for it (it may be a byte copy, and the change would
  // go onto the copy): such a folder stays where it is, named. Each is
  // marked with this session's run first, and held by this ledger. Returns
  // how many entries stay there (to be named with their place); nothing is
  // deleted or changed there otherwise.
  std::size_t AdoptLegacy();
  const std::string& tempFolder() const { return m_temp; }
  // A session of the emergency KeyGlyph: only the folders this ledger made
  // (CreateFolder) are recorded, changed, released or listed by Survey; the
  // records it writes are marked as the decoy key's.
  void SetEmergencySession(bool emergency) { m_emergency = emergency; }
  bool emergencySession() const { return m_emergency; }
  // True when this session may record, change or delete in folder: when it
  // holds it (made it, or took it through the gate's first question); an
  // emergency session holds only the folders it made.
  bool MayTouch(const std::string& folder) const;
  // The gate's first question alone, for a reader of records (the kept-copy
  // check when opening): true when this ledger holds folder, or takes it now
  // (no running session holds it, and its record is this data folder's).
  bool Claim(const std::string& folder);

  // A new private folder (0700, never an existing one) for one opened file
  // or one drag-out, locked by this ledger until it is deleted or the
  // session ends, made through the temporary folder as opened (and checked,
  // SetGuardedFrom). "" on failure, with *why (if given) telling why: the
  // error of the call that failed (a lock that could not be tried gives its
  // own error), and the folder another user can change when that is why.
  std::string CreateFolder(FolderKind kind, FolderFailure* why = nullptr);
  // Records the plaintext just written into folder (its state now) and the
  // version of the encrypted file it was decrypted from. False when it cannot
  // be recorded: the folder is then kept and named, never emptied, like every
  // folder without a record.
  bool RecordOpened(const std::string& folder, const std::string& plaintextPath, const std::string& encryptedPath,
                    const std::string& displayName, const EncryptedVersion& origin = {});
  // Records the processes that edit the plaintext of folder (they replace
  // those recorded before): while one of them runs, the gate keeps the
  // folder as a held-open one, in this session and in later ones. False when
  // nothing was recorded.
  bool RecordEditors(const std::string& folder, const std::vector<EditorProcess>& editors);
  // Records the files just written into a drag-out folder (paths relative to it).
  bool RecordDrag(const std::string& folder, const std::vector<std::string>& files);
  // The plaintext went into the encrypted file savedInto as saved, which is
  // now the version written: the record points to that file and version
  // (from now on the plaintext belongs to it, also when it is a new file
  // beside the one it was opened from), and saved becomes the state the
  // plaintext is compared with (only when the plaintext still is what was
  // saved). An empty savedInto or an unknown version leaves those fields as
  // they were. False when nothing was recorded.
  bool MarkSaved(const std::string& folder, const FileState& saved, const std::string& savedInto = {},
                 const EncryptedVersion& version = {});

  // The gate, without deleting anything.
  LedgerEntry Judge(const std::string& folder);
  // Judges the folder and deletes it when the gate lets it go.
  LedgerEntry Release(const std::string& folder);
  // As Release, after the person answered a question that says in words that
  // the changes will be lost: a change alone no longer keeps the folder.
  LedgerEntry ReleaseDeclined(const std::string& folder);

  // Every entry of the temporary folder this session may touch (MayTouch),
  // judged; nothing is deleted.
  std::vector<LedgerEntry> Survey();
  // Releases every entry of the temporary folder except those inUse names
  // (folders a running program may still use); returns what stays.
  std::vector<LedgerEntry> ReleaseAll(const std::function<bool(const std::string&)>& inUse = {});

  // The private folder of a file in it, when it is one of ours: the folder
  // directly inside the temporary folder that holds path. "" otherwise.
  std::string FolderOf(const std::string& path) const;

 private:
  std::string MakeFolder(FolderKind kind, FolderFailure* why);
  LedgerEntry JudgeEntry(const std::string& path, bool declined);
  LedgerEntry JudgeAndDelete(const std::string& folder, bool declined);
  bool Delete(const LedgerEntry& entry);
  bool Holds(const std::string& folder) const;
  void Hold(const std::string& folder, int fd);
  void Forget(const std::string& folder);
  bool RunIsOurs(const std::string& run) const;

  std::string m_temp;
  std::string m_guardedFrom;
  std::string m_mountinfo = platform::kMountInfoPath;
  std::string m_deviceRoot = "/";
  std::string m_dataFolder;
  std::string m_legacy;
  std::shared_ptr<OpenFileProbe> m_probe;
  bool m_emergency = false;
  std::string m_run;
  std::set<std::string> m_runs;
  // The folders this ledger holds (made, or took) with the descriptor that
  // holds each one's lock (-1 where the file system has no locks); guarded,
  // since the edit watch releases while the user-interface thread creates.
  mutable std::mutex m_heldLock;
  std::map<std::string, int> m_held;
};

// What a start does with what earlier runs left, once the KeyGlyphs are
// verified: every entry of the temporary folder goes through the gate; a
// changed plaintext that nothing else keeps is put to askChanged, whose
// answer says whether it goes back into its encrypted file, may go (the
// person was told in words that the changes will be lost), or stays. A
// changed plaintext of an emergency session is never put: it stays. Each
// record's encrypted path is resolved first (PlaintextLedger::Locate): the
// entries hold where the file is now, and a changed plaintext whose file
// system (or the mount its file was reached through) is not mounted is not
// put either: it stays, named, to be asked about at a later start where it
// is. A running session's folders are skipped (not named), and
// another data folder's are left as they are (otherDataFolder).
enum class ChangedAnswer { kEncryptBack, kLoseChanges, kKeep };
struct StartSettlement {
  std::vector<LedgerEntry> toEncryptBack;  // changed plaintexts to send back
  std::vector<LedgerEntry> kept;           // what stays: to be named to the person
  // Entries of another data folder that shares the place: left untouched.
  std::vector<LedgerEntry> otherDataFolder;
};
StartSettlement SettleAtStart(PlaintextLedger& ledger,
                              const std::function<ChangedAnswer(const LedgerEntry&)>& askChanged);


}  // namespace filemanager
