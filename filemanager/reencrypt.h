// Encrypting a changed plaintext back over the encrypted file it came from,
// by the road of a drop onto the folder list (the same encryption, the list's
// own replace question and progress), and telling whether that worked: the
// encrypted file is new and reads back, under the key, byte for byte as the
// plaintext was when it was taken.
//
// What it owns: the one attempt and its outcome, with the state of the
// plaintext that went back (the ledger records it as the new baseline). What
// it never does: delete or move the plaintext or its folder (only the ledger
// deletes there), start or watch programs, or decide when to try. It is
// window-free: questions come through DropQuestions, progress and the pump
// through OperationHost. User-interface thread (it runs a drop).
#pragma once

#include <string>

#include "filemanager/encrypt_drop.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/worker_state.h"
#include "platform/sys/file.h"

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

struct EncryptBackResult {
  ReencryptOutcome outcome = ReencryptOutcome::kFailed;
  FileState saved;  // with kSaved: the plaintext as it went back
  // The first file error of the attempt about the encrypted file, its folder
  // or the plaintext (its file and reason); empty when none was reported.
  // Such errors are kept here instead of being shown: the caller tells a
  // failure once, not at every retry.
  platform::FileError failure;
};

// Encrypts plaintextPath over encryptedPath (into its folder) with key.
// questions answers the drop's questions (a No or Cancel gives kDeclined, as
// does an encrypted file that does not read under the key, which is never
// replaced); ops carries the worker state, progress and pump. The caller
// holds the list's busy mark. File errors about the encrypted file, its
// folder or the plaintext that this thread reports meanwhile go into the
// result's failure, not to the reporter (others pass on to it).
EncryptBackResult EncryptBack(const std::string& plaintextPath, const std::string& encryptedPath,
                              OperationHost* ops, DropQuestions* questions, const unsigned char* key,
                              const std::string& shownFolder);

// Tells the ledger how an attempt ended: after kSaved what went back becomes
// the plaintext's baseline; then, unless keepPlaintext (a plaintext kept
// until shut-down because its program cannot be followed), a saved or gone
// plaintext's folder goes through the gate. Any other outcome leaves the
// folder as it is (a declined change stays, to be named).
void SettleEncryptBack(PlaintextLedger& ledger, const std::string& plaintextPath, const EncryptBackResult& result,
                       bool keepPlaintext);

// True when the encrypted file at path reads under key as exactly the
// content that state describes (its size and digest).
bool EncryptedFileHolds(const std::string& path, const unsigned char* key, const FileState& state);

}  // namespace filemanager
