// The records of the plaintext ledger's private folders (".selvane-origin"):
// what an opened plaintext came from, or which files a drag-out wrote. They
// are the ledger's memory across sessions, read again after a crash, so they
// are read as outside input: a record is a regular file of this user, never
// a link, of at most 1 MiB, in lines "key=value"; a line that is cut short, a
// field that does not parse, or a mark this program does not know makes the
// whole record unreadable (the ledger then keeps and names the folder), and
// so does a key that belongs once in a record but is there twice. Keys
// this program does not know are passed over, so that a later version may
// add fields that an earlier one reads past.
//
// An opened plaintext's record:
//   names=escaped       (first, only when a name or path holds a line break)
//   encrypted=<absolute path of the encrypted file>
//   label=<name shown>
//   plaintext=<the plaintext's name in the folder>
//   size=<bytes>  mtime=<seconds.nanoseconds>  digest=<SHA-1 hex>
//   origin=<size seconds.nanoseconds device inode digest>
//   session=emergency   (a session of the emergency KeyGlyph wrote it)
//   stored=<size digest>                    (one line per stored version)
//   filesystem=<kind length file-system path-within>
//   mount=data | mount=<mount id> <boot id> <major>:<minor> <mount point>
//   attachment=<major>:<minor> <disk sequence>   (with a mount id 0: the disk)
//   watched=<watch name> <table mount id> <look>  (with a mount id 0: the watch)
//   run=<32 hex digits>
//   editor=<pid start-ticks boot-id>          (one line per editing process)
// A drag-out's record: "kind=drag", then "run=", then one
// "file=<size seconds.nanoseconds digest relative/path>" line per file.
//
// Records are written under a temporary name, flushed and renamed over the
// old one, so a record is always whole. Plain functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/sys/disk_attachment.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/mount_watch.h"

namespace filemanager {

// What a file was when we wrote it: size, last-write time and a digest of
// its content (SHA-1 as 40 hex digits; "" in records of older runs, which
// then compare by size and time only).
struct FileState {
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  long mtimeNanoseconds = 0;
  std::string digest;
};

// Which version of an encrypted file a plaintext came from: the encrypted
// file as it was when it was decrypted (or when the plaintext last went back
// into it): size, last-write time, device and inode, and the SHA-1 of its
// bytes. An encrypted file is written anew (a new inode, new random bytes)
// whenever it changes, so any save by anyone gives a different version.
struct EncryptedVersion {
  bool known = false;  // false in records of older runs
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  long mtimeNanoseconds = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string digest;
};

// A version of a plaintext that is stored encrypted: its size and digest.
struct StoredVersion {
  std::uint64_t size = 0;
  std::string digest;
  bool operator==(const StoredVersion&) const = default;
};

// The mount an encrypted file was reached through, whatever its file system
// (sticks made from one image, or a stick and its byte copy, share their
// identity and are mounted at the same place): either the mount that holds
// the data folder (the data folder names its own stick wherever it is
// mounted), or that one mount, named by the id the kernel never gives
// another mount while the system runs, the system run, its device and its
// mount point. A change goes back only through it: once that mount is gone
// (unmounted, the stick replugged, a reboot), nothing can tell which stick
// it was. A kernel before 6.8 gives mounts no unique ids: there the
// attachment of the disk behind the mount names it instead, where that can
// be told again (platform/sys/disk_attachment.h), or else the mount watch of
// the run of the program that reached the file, while it has never seen the
// mount go.
struct ReachedThrough {
  bool dataFolderMount = true;
  std::uint64_t mountId = 0;  // 0: the kernel gave none (then only attachment can name it)
  std::string bootId;         // "" when the kernel did not tell (no mount is ever taken for it)
  unsigned major = 0, minor = 0;
  std::string mountPoint;
  // With mountId 0: the block device behind the mount and its disk's
  // sequence number ("attachment=", read past by earlier versions, which
  // keep such a change). Unset where nothing tells the attachment.
  std::optional<platform::DiskAttachment> attachment = {};
  // With mountId 0: how this program's mount watch saw the mount
  // ("watched=", platform/sys/mount_watch.h); it tells the mount again only
  // in the run of the program whose watch it names. Unset where no watch
  // saw it.
  std::optional<platform::WatchedMount> watched = {};
};

// A process that edits a plaintext, named so that no other process is taken
// for it: its id, its start time (clock ticks after boot, field 22 of
// /proc/PID/stat) and the boot it ran in (/proc/sys/kernel/random/boot_id).
// A process id is used again once its process has ended, never with the
// same start time in the same boot.
struct EditorProcess {
  pid_t pid = 0;
  std::uint64_t startTicks = 0;
  std::string bootId;
  bool operator==(const EditorProcess&) const = default;
};

// The record of an opened plaintext: which encrypted file it came from (and
// which version of it), its name in the folder, and its state when written.
struct PlaintextRecord {
  std::string encryptedPath;
  std::string displayName;
  std::string plaintextName;  // the plaintext's name in the record's folder
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  long mtimeNanoseconds = 0;
  std::string digest;  // "" in records of older runs
  EncryptedVersion origin = {};  // the encrypted file's version it came from (known: false in older records)
  // Written by a session of the emergency KeyGlyph: the plaintext came from
  // a file of the decoy key and never goes back under another key.
  bool emergency = false;
  // Every version of the plaintext known to be stored encrypted: as it was
  // decrypted and each state it was encrypted back as (empty in records of
  // older runs, where only the state above is known). A file a program left
  // beside the plaintext with exactly such content holds nothing new.
  std::vector<StoredVersion> stored = {};
  // Where the encrypted file is on its file system: the file system's
  // identity and the file's path within it (pathWithin), so that it is
  // found again when the stick is mounted elsewhere. Unset in records of
  // older runs and where the file system could not be identified.
  std::optional<platform::FolderIdentity> location = {};
  // The session that wrote it ("run=", 32 hexadecimal digits): which data
  // folder it belongs to where several share one place. "" in records of
  // older runs and where the place is the data folder's own.
  std::string run = {};
  // The mount the encrypted file was reached through; unset in records of
  // older runs (and of a ledger without a data folder, whose files are found
  // by location wherever their file system is mounted).
  std::optional<ReachedThrough> reachedThrough = {};
  // The processes that edit the plaintext ("editor="): the program started
  // for it and what it started, and the running instance it was handed to.
  // While one of them runs the folder is kept as a held-open one, also
  // after the session that started them has ended. Empty in records of
  // older runs.
  std::vector<EditorProcess> editors = {};
};
inline constexpr const char kPlaintextRecordName[] = ".selvane-origin";

inline constexpr const char kPlaintextRecordTemporaryName[] = ".selvane-origin.new";

// Writes the record of an opened plaintext into folder (0600, created anew:
// an existing record is replaced through a temporary name). False when it
// could not be written or a field is empty. Names and paths may hold line
// breaks: such a record writes them escaped and is read back whole.
bool WritePlaintextRecord(const std::string& folder, const PlaintextRecord& record);
// Reads the record of an opened plaintext; false when there is none, it is
// damaged, or it is the record of a drag-out. The record must be a regular
// file of this user, never a link.
bool ReadPlaintextRecord(const std::string& folder, PlaintextRecord* record);

// A file a ledger folder holds that we wrote, with its state.
struct DragRecordFile {
  std::string relativePath;
  FileState state;
};

// The files a drag-out folder's record lists (and the session that wrote it,
// "" in records of older runs); false when it has none.
bool ReadDragRecord(const std::string& folder, std::vector<DragRecordFile>* files, std::string* run = nullptr);
// Writes the record of a drag-out folder: the files written into it (paths
// relative to it, with their state) and the session's run ("" for none).
// False when it could not be written or a path cannot be recorded (a line
// break, an absolute path).
bool WriteDragRecord(const std::string& folder, const std::vector<DragRecordFile>& files, const std::string& run);

}  // namespace filemanager
