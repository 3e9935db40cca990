#include "keyglyph/lockout.h"

#include <limits>

#include "keyglyph/messages.h"
#include "keyglyph/plugins.h"
#include "keyglyph/state.h"

using platform::ui::MbIcon;

namespace {

// Counters never wrap, whatever a record held.
void Increment(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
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
  RecordSettings& s = KgState().settings;
  AccessUnlockRequested(KG_OP_SET, 0);
  s.locked = 0;
  s.lockOutCount = 0;
  s.totalMissCount = 0;
  s.failureCount = 0;
  host.RemoveKeyboardHook();
  if (SaveKeyGlyphState(0) == KG_OK) return true;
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
  const KgResult saved = SaveKeyGlyphState(0);
  if (saved == KG_SAVE_FAILED) {
    ShowKgMessage(host.Window(), IDS_KG_ENVIRONMENT_BROKEN, 0, MbIcon::Error);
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
  // A failure that does not lock out: keep the counters and ask again.
  const KgResult saved = SaveKeyGlyphState(0);
  const int text = saved == KG_OK            ? IDS_KG_NO_MATCH
                   : saved == KG_SAVE_FAILED ? IDS_KG_ENVIRONMENT_BROKEN
                                             : IDS_KG_SAVE_FAILED;
  ShowKgMessage(host.Window(), text, 0, MbIcon::Warning);
  return false;
}
