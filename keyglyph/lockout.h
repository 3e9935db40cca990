// Counting failed KeyGlyph entries, locking out and accepting the user. These run
// inside the symbol input dialog; they reach it through KgDialogHost, which the
// dialog implements. Engine thread only.
#pragma once

#include "keyglyph/digests.h"
#include "keyglyph/result.h"

class wxWindow;

// What the engine needs of the symbol input dialog.
struct KgDialogHost {
  virtual ~KgDialogHost() = default;
  // Owner of the engine's message boxes (may be null).
  virtual wxWindow* Window() = 0;
  // Ends the dialog with a KgResult (takes effect when the handler returns).
  virtual void EndDialog(int code) = 0;
  // Removes the dialog's keyboard hook (nothing when none is installed).
  virtual void RemoveKeyboardHook() = 0;
};

// Failures in a row that lock out: 5, 10 or 20 for overallToleranceIndex 0, 1, 2.
int FailureLimit(int overallToleranceIndex);

// A successful entry: clears the unlock request, the lock and the counters,
// removes the keyboard hook and saves when that changes the record file. True
// when nothing had to be written or the save succeeded, and also when the disk
// takes no writes (full, write-protected) and the save would only have cleared
// the failure counters (they stay as they are on file). Otherwise false after
// message 5126 (the disk takes no writes: a lock on file stays) or 5066.
bool AcceptUser(KgDialogHost& host);

// Locks the user out: with the child lock on, marks the record locked and counts
// the lock-out; resets the failure counters, saves, and ends the dialog with
// KG_LOCKED_OUT (5039 at the first child-lock lock-out), KG_SAVE_FAILED (after
// message 5126 when the disk takes no writes, else 5066) or the save's other
// result.
void LockOutUser(KgDialogHost& host);

// Applies the result of comparing a verification entry: a match or the emergency
// KeyGlyph accepts the user and ends the dialog (KG_OK, KG_EMERGENCY); a failure
// is counted and either locks out or is saved and reported (5045; 5045 with 5127
// when the disk takes no writes, the failure then counting in this run alone;
// 5066/5060 when the save failed otherwise). Returns true when the dialog was ended.
bool CountEntryResult(KgDialogHost& host, SymbolMatch match);
