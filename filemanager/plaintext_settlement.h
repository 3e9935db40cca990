// What a session does with the temporary folder's private folders at the
// points where it settles them: when a program ends, at Exit and the
// destruction of the main dialog, and at a start once the KeyGlyphs are
// verified (a normal start, a new registration after a lock-out, a session of
// the emergency KeyGlyph). The dialog and the edit watch call these; so does
// the ledger's model test, so the sequences it checks are the program's own.
//
// What it owns: the order of the steps and what is named to the person. What
// it never does: show a window (questions come through a callback), encrypt
// (the caller sends what is to go back through reencrypt.h), or delete
// anything itself (only the ledger's gate deletes).
//
// Threads: as the ledger; the start and Exit settlements run on the
// user-interface thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "filemanager/plaintext_ledger.h"
#include "keyglyph/result.h"

namespace filemanager {

// How a start settles what earlier runs left, after the verification.
enum class StartSettle {
  kNone,         // nothing (a session of the emergency KeyGlyph, or already done)
  kAsk,          // the real key: each changed plaintext is put to the person
  kKeepChanged,  // a new registration (new key): changed plaintexts stay and are named
};

// How a start settles after the KeyGlyph engine answered: KG_OK (the real
// key) asks; KG_REGISTERED (a first registration, or one after a lock-out:
// a new key, under which no earlier change can go back) keeps changed
// plaintexts; KG_EMERGENCY and every other answer settle nothing (an
// emergency session's ledger leaves what earlier sessions made besides).
StartSettle StartSettleAfter(KgResult result);

struct StartSettled {
  std::vector<LedgerEntry> toEncryptBack;  // changed plaintexts to send back into their encrypted files
  std::vector<UnsavedFile> named;          // what stays, to be named to the person
  // Entries of another data folder that shares the place, left as they are
  // (named once, with the place).
  std::size_t otherDataFolder = 0;
  // Entries the ledger's legacy folder still holds after it took this data
  // folder's own (named with that folder).
  std::size_t leftInLegacyFolder = 0;
  // Plaintexts kept because an editor their record names still runs (an
  // earlier session ended, or was killed, while it ran), for this session's
  // edit watch to settle once it has ended (kAsk only; they are named too).
  std::vector<LedgerEntry> stillEdited;
};
// Settles the temporary folder at a start. askEncryptBack is asked (kAsk
// only) about each changed plaintext that nothing else keeps: true sends it
// back (into its encrypted file, or beside it when that is not the version
// it came from), false keeps it as it is, named, to be asked again at the
// next start. No answer deletes a changed plaintext. An emergency
// session's ledger or kNone settles nothing. First the ledger takes what is
// this data folder's from its legacy folder (AdoptLegacy); a running
// session's folders are not looked at, and another data folder's are only
// counted.
// Named: everything the gate keeps with something of the person's in it,
// and a plaintext kept because a program still holds it.
StartSettled SettleStartedSession(PlaintextLedger& ledger, StartSettle mode,
                                  const std::function<bool(const LedgerEntry&)>& askEncryptBack);

// At Exit, after what could go back went back: every private folder goes
// through the gate except those inUse names (a running program may still
// use them). Returns what to name: what the gate keeps with something of
// the person's in it, as it stands after the release. An emergency
// session's ledger settles and names only the folders it made.
// nameHeld: no later start looks after the place (a session's own folder):
// what stays only because a program may still use it is named too.
std::vector<UnsavedFile> SettleAtExit(PlaintextLedger& ledger, const std::function<bool(const std::string&)>& inUse,
                                      bool nameHeld = false);

// The last-write time of a file in local time, as
// "%04d/%02d/%02d %02d:%02d:%02d.%d" with milliseconds; "" when the file
// cannot be examined (a plaintext its program removed).
std::string LastWriteTimeText(const std::string& path);
// When a program has ended: true when its plaintext was written since
// lastWriteText (taken right after decryption) and is to go back into its
// encrypted file; false when it is unchanged or gone (RetireEndedPlaintext).
bool WrittenSinceOpened(const std::string& plaintextPath, const std::string& lastWriteText);
// Hands the private folder of a plaintext whose program has ended, unchanged,
// to the gate; what the gate keeps (a file saved beside, a change the time
// did not show) stays for the shut-down message and the next start.
void RetireEndedPlaintext(PlaintextLedger& ledger, const std::string& plaintextPath);

}  // namespace filemanager
