#include "keyglyph/lockout.h"

#include <limits>

#include "keyglyph/messages.h"
#include "keyglyph/plugins.h"
#include "keyglyph/state.h"
#include "platform/sys/file.h"

using platform::ui::MbIcon;

namespace {

// Counters never wrap, whatever a record held.
void Increment(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

// A save that failed because the record's disk takes no writes (full,
// write-protected), as opposed to a broken environment.
bool MediumRefused(KgResult saved, int writeError) {
  return saved == KG_SAVE_FAILED && platform::MediumTakesNoWrites(writeError);
}

// True when the state differs from the record file in the failure counters
// alone: left higher on file than they are, they only allow fewer guesses
// later, never more.
bool OnlyFailureCountersDiffer(const KeyGlyphState& st) {
  if (!st.fileSettings) return false;
  RecordSettings onFile = *st.fileSettings;
  onFile.failureCount = st.settings.failureCount;
  onFile.totalMissCount = st.settings.totalMissCount;
  return onFile == st.settings;
}

}  // namespace

int FailureLimit(int overallToleranceIndex) {
  switch (overallToleranceIndex) {
    case 0:
      return 5;
    case 2:
      return 20;
    default:
      return 10;
  }
}

bool AcceptUser(KgDialogHost& host) {
  KeyGlyphState& st = KgState();
  RecordSettings& s = st.settings;
  AccessUnlockRequested(KG_OP_SET, 0);
  s.locked = 0;
  s.lockOutCount = 0;
  s.totalMissCount = 0;
  s.failureCount = 0;
  host.RemoveKeyboardHook();
  // These four fields are all that a success changes in the record: when the
  // file already holds them so, there is nothing to write (a full or
  // write-protected stick still lets its owner in).
  if (st.fileSettings && *st.fileSettings == s) return true;
  int writeError = 0;
  const KgResult saved = SaveKeyGlyphState(0, &writeError);
  if (saved == KG_OK) return true;
  if (MediumRefused(saved, writeError)) {
    if (OnlyFailureCountersDiffer(st)) return true;
    // A lock-out on file that cannot be cleared stays in force.
    ShowKgMessageText(host.Window(), KgStringWith(IDS_KG_RECORD_NOT_WRITABLE, RecordStore().Folder()), 0,
                      MbIcon::Error);
    return false;
  }
  ShowKgMessage(host.Window(), IDS_KG_ENVIRONMENT_BROKEN, 0, MbIcon::Error);
  return false;
}

void LockOutUser(KgDialogHost& host) {
  RecordSettings& s = KgState().settings;
  const bool childLock = s.childLock == 0;
  if (childLock) {
    s.locked = 1;
    Increment(s.lockOutCount);
  }
  s.totalMissCount = 0;
  s.failureCount = 0;
  int writeError = 0;
  const KgResult saved = SaveKeyGlyphState(0, &writeError);
  if (saved == KG_SAVE_FAILED) {
    // A lock-out that cannot be recorded still ends the dialog: the start is refused.
    if (MediumRefused(saved, writeError)) {
      ShowKgMessageText(host.Window(), KgStringWith(IDS_KG_RECORD_NOT_WRITABLE, RecordStore().Folder()), 0,
                        MbIcon::Error);
    } else {
      ShowKgMessage(host.Window(), IDS_KG_ENVIRONMENT_BROKEN, 0, MbIcon::Error);
    }
    host.EndDialog(KG_SAVE_FAILED);
  } else if (saved == KG_OK) {
    host.EndDialog(KG_LOCKED_OUT);
    host.RemoveKeyboardHook();
    if (childLock && s.lockOutCount == 1)
      ShowKgMessage(host.Window(), IDS_KG_ILLEGITIMATE, 0, MbIcon::Error);
  } else {
    host.EndDialog(saved);
  }
}

bool CountEntryResult(KgDialogHost& host, SymbolMatch match) {
  RecordSettings& s = KgState().settings;
  switch (match) {
    case SM_MATCH:
      if (!AcceptUser(host)) return false;
      host.EndDialog(KG_OK);
      return true;
    case SM_EMERGENCY:
      SoundEmergencyAlarm();
      if (!AcceptUser(host)) return false;
      host.EndDialog(KG_EMERGENCY);
      return true;
    case SM_PARTIAL:
      Increment(s.failureCount);
      if (s.failureCount >= FailureLimit(s.overallToleranceIndex)) {
        LockOutUser(host);
        return true;
      }
      break;
    default:
      Increment(s.failureCount);
      Increment(s.totalMissCount);
      if (s.totalMissCount > s.toleranceIndex + 1 ||
          s.failureCount >= FailureLimit(s.overallToleranceIndex)) {
        LockOutUser(host);
        return true;
      }
      break;
  }
  // A failure that does not lock out: keep the counters and ask again. When
  // the disk takes no writes the failure still counts in this run, and the
  // person is told that it cannot be recorded.
  int writeError = 0;
  const KgResult saved = SaveKeyGlyphState(0, &writeError);
  if (MediumRefused(saved, writeError)) {
    ShowKgMessageText(host.Window(),
                      KgString(IDS_KG_NO_MATCH) + "\n\n" +
                          KgStringWith(IDS_KG_ATTEMPT_NOT_RECORDED, RecordStore().Folder()),
                      0, MbIcon::Warning);
    return false;
  }
  const int text = saved == KG_OK            ? IDS_KG_NO_MATCH
                   : saved == KG_SAVE_FAILED ? IDS_KG_ENVIRONMENT_BROKEN
                                             : IDS_KG_SAVE_FAILED;
  ShowKgMessage(host.Window(), text, 0, MbIcon::Warning);
  return false;
}
