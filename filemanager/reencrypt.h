// Encrypting a changed plaintext back over the encrypted file it came from,
// by the road of a drop onto the folder list (the same encryption, the list's
// own replace question and progress), and telling whether that worked: the
// encrypted file is new and reads back, under the key, byte for byte as the
// plaintext was when it was taken.
//
// Versions never go back: the encrypted file is replaced only while it is
// still the version the plaintext was decrypted from (the plaintext's record
// holds it). When it is another version (saved since by another copy, or one
// that does not read under the key, as after a new registration), the
// plaintext goes into a new file beside it, "name (changes of <time>).ext.tvo",
// and the caller tells the person both names.
//
// What it owns: the one attempt and its outcome, with the state of the
// plaintext that went back (the ledger records it as the new baseline). What
// it never does: delete or move the plaintext or its folder (only the ledger
// deletes there), start or watch programs, or decide when to try. It is
// window-free: questions come through DropQuestions, progress and the pump
// through OperationHost. User-interface thread (it runs a drop).
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "filemanager/encrypt_drop.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/worker_state.h"
#include "platform/sys/file.h"
#include "platform/sys/paths.h"

namespace filemanager {

// How a re-encryption ended.
enum class ReencryptOutcome {
  kSaved,     // the encrypted file now holds the plaintext
  kDeclined,  // the user answered a question with No or Cancel: the plaintext is kept, not saved back
  kGone,      // the plaintext was removed meanwhile: nothing to save back
  kBusy,      // the list was busy: nothing was tried
  kFailed,    // the write failed or was stopped: try again later
  kClosing,   // the dialog is closing: nothing is encrypted any more
};

// How the encrypted file a plaintext belongs to stands to it.
enum class OriginCheck {
  kSameVersion,  // still the version decrypted (or last saved): it may be replaced
  kGone,         // no file there: the plaintext goes to that name
  kNewer,        // another version, or one the record cannot tell: not replaced
  kOtherKey,     // it does not read under the key: not replaced
};
// Compares the encrypted file at encryptedPath with record (null: no record,
// kNewer). Records of older runs, without the version, compare what they can:
// the decrypted content with the plaintext's baseline digest, or without a
// digest the stored size and last-write time with the baseline's. current,
// the plaintext as it is now: a file that already holds exactly it (its
// changes went back, and the run ended before the record said so) loses
// nothing when it is replaced.
OriginCheck CheckOrigin(const std::string& encryptedPath, const unsigned char* key, const PlaintextRecord* record,
                        const FileState* current = nullptr);

// The name of a new file beside encryptedPath for changes that may not
// replace it: "plan (changes of 2026-12-17 10.42).txt.tvo" in the local time
// of now, with ", 2", ", 3"... inside the brackets while a file of that name
// exists, shortened to what the folder's file system takes (nameLimit,
// unset: platform::NameLimitOf the folder). "" when no free name is found.
std::string BesideName(const std::string& encryptedPath, std::time_t now,
                       const std::optional<platform::NameLimit>& nameLimit = std::nullopt);

struct EncryptBackResult {
  ReencryptOutcome outcome = ReencryptOutcome::kFailed;
  FileState saved;  // with kSaved: the plaintext as it went back
  std::string savedInto;     // with kSaved: the encrypted file written
  EncryptedVersion version;  // with kSaved: that file's version as written
  // kSameVersion or kGone: the file it belongs to was written; kNewer or
  // kOtherKey: notReplaced was left alone and savedInto is beside it.
  OriginCheck origin = OriginCheck::kSameVersion;
  std::string notReplaced;
  // The first file error of the attempt about the encrypted file, its folder
  // or the plaintext (its file and reason); empty when none was reported.
  // Such errors are kept here instead of being shown: the caller tells a
  // failure once, not at every retry.
  platform::FileError failure;
  // kFailed because the encrypted file's disk is not the attachment or
  // mount it was opened through (failure names its path, ENODEV): the
  // reason is told in words of its own, and the change is kept.
  bool notItsDisk = false;
};

// Encrypts plaintextPath with key into the encrypted file its record names
// (encryptedPath when it has no readable record), replacing it only while it
// is the version the plaintext came from, and into a new file beside it
// otherwise. questions answers the drop's questions (a No or Cancel gives
// kDeclined); replaceConfirmed: the person has already said in words that
// the changes replace the encrypted file, so the plain replace question is
// answered Yes without being shown. ops carries the worker state, progress
// and pump. The caller holds the list's busy mark. File errors about the
// encrypted file, its folder or the plaintext that this thread reports
// meanwhile go into the result's failure, not to the reporter (others pass
// on to it). The record's encrypted path is resolved against mountinfo and
// deviceRoot, and on the data folder's own file system through dataFolder's
// mount, or through the very mount of another stick of its identity that
// the file was reached through (LocateEncrypted): a stick mounted elsewhere
// since is written where it is now; when its file system, or that mount,
// is not mounted nothing is written (kFailed, with a failure that names the
// recorded file), and it is tried again later.
EncryptBackResult EncryptBack(const std::string& plaintextPath, const std::string& encryptedPath,
                              OperationHost* ops, DropQuestions* questions, const unsigned char* key,
                              const std::string& shownFolder, bool replaceConfirmed = false,
                              const std::string& mountinfo = platform::kMountInfoPath,
                              const std::string& deviceRoot = "/", const std::string& dataFolder = {});

// Tells the ledger how an attempt ended: after kSaved what went back becomes
// the plaintext's baseline and the file written its encrypted file; then, unless keepPlaintext (a plaintext kept
// until shut-down because its program cannot be followed), a saved or gone
// plaintext's folder goes through the gate. Any other outcome leaves the
// folder as it is (a declined change stays, to be named).
void SettleEncryptBack(PlaintextLedger& ledger, const std::string& plaintextPath, const EncryptBackResult& result,
                       bool keepPlaintext);

// True when the encrypted file at path reads under key as exactly the
// content that state describes (its size and digest).
bool EncryptedFileHolds(const std::string& path, const unsigned char* key, const FileState& state);

}  // namespace filemanager
