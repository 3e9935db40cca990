// The engine's entry points: argument checks, the mode, the user record, the
// dialogs, the child-lock loop of verification and the release of the record
// secret.
#include "keyglyph/keyglyph.h"

#include <algorithm>
#include <array>
#include <string>

#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/grid.h"
#include "keyglyph/messages.h"
#include "keyglyph/secret.h"
#include "keyglyph/state.h"
#include "keyglyph/user_record.h"
#include "platform/sys/random.h"

namespace {

// Copies a zero-terminated user name of at most 20 units into the state;
// false for a null or longer name (read no further than one unit past the limit).
bool TakeUserName(const char16_t* userName) {
  if (userName == nullptr) return false;
  std::size_t length = 0;
  while (length <= static_cast<std::size_t>(kKeyGlyphMaxUserName) && userName[length] != u'\0') ++length;
  if (length > static_cast<std::size_t>(kKeyGlyphMaxUserName)) return false;
  KgState().userName.assign(userName, length);
  return true;
}

bool AllZero(const std::uint8_t* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

// The results of loading the record that KeyGlyphVerify passes on as they are.
bool PassedOnLoadResult(KgResult r) {
  return r == KG_BAD_DATA || r == KG_NO_RECORD || r == KG_OPEN_FAILED || r == KG_ERROR;
}

// Dialog 105 until it ends with something other than a child-lock lock-out
// that may be retried.
KgResult RunVerificationLoop(wxWindow* owner) {
  KeyGlyphState& s = KgState();
  for (;;) {
    const int lockOutsBefore = s.settings.lockOutCount;
    const KgResult r = RunKeyGlyphDialog(owner, IDD_KG_SYMBOL_INPUT);
    if (r != KG_LOCKED_OUT || s.settings.childLock != 0) return r;
    // Only a lock-out of this very turn leads to another turn; a record that
    // refuses at once (a screen checksum of -1) would otherwise reopen forever.
    if (s.settings.lockOutCount == lockOutsBefore) return r;
    if (s.settings.lockOutCount <= 1) continue;
    AccessUnlockRequested(KG_OP_SET, 0);
    s.settings.locked = 0;
    s.settings.lockOutCount = 0;
    SaveKeyGlyphState(0);
    return KG_LOCKED_OUT;
  }
}

}  // namespace

int KeyGlyphInit() {
  if (AccessUnlockRequested(KG_OP_GET) != 1) AccessUnlockRequested(KG_OP_SET, 0);
  RegisterKeyGlyphStrings();
  RegisterKeyGlyphDialogs();
  SetKgInitialized(true);
  AccessCallerSecret(KG_OP_CLEAR, nullptr);
  return 1;
}

void KeyGlyphSetBaseFolder(const char* baseFolder) {
  std::string path = baseFolder != nullptr ? baseFolder : "";
  AccessBaseFolder(KG_OP_SET, &path);
}

KgResult KeyGlyphEnroll(const char16_t* userName, wxWindow* owner, const char* baseFolder,
                        const std::uint8_t* callerSecret) {
  if (!KgInitialized()) return KG_NOT_INITIALIZED;
  KgState().mode = KG_MODE_REGISTER;
  KeyGlyphSetBaseFolder(baseFolder);
  if (!TakeUserName(userName)) return KG_BAD_USER_NAME;

  if (callerSecret != nullptr && !AllZero(callerSecret, kKeyGlyphSecretSize)) {
    std::array<std::uint8_t, kKeyGlyphSecretSize> secret;
    std::copy(callerSecret, callerSecret + kKeyGlyphSecretSize, secret.begin());
    AccessCallerSecret(KG_OP_SET, secret.data());
    platform::WipeSecret(secret.data(), secret.size());
  }
  const int result = RunKeyGlyphDialog(owner, IDD_KG_REGISTRATION);
  // A registration that did not complete leaves no copy of the caller's secret.
  AccessCallerSecret(KG_OP_CLEAR, nullptr);
  KeyGlyphState& s = KgState();
  WipeEntryText(&s.entry);
  WipeEntryText(&s.firstEntry);
  WipeEntryText(&s.registeredSymbols);
  return result;
}

KgResult KeyGlyphVerify(const char16_t* userName, wxWindow* owner, const char* baseFolder,
                        std::uint8_t* secretOut) {
  if (secretOut != nullptr) platform::WipeSecret(secretOut, kKeyGlyphSecretSize);
  if (!KgInitialized()) return KG_NOT_INITIALIZED;
  KeyGlyphSetBaseFolder(baseFolder);
  if (!TakeUserName(userName)) return KG_BAD_USER_NAME;

  KeyGlyphState& s = KgState();
  const std::u16string name = s.userName;
  const KgResult loaded = LoadUserRecord(name);
  if (loaded != KG_OK) return PassedOnLoadResult(loaded) ? loaded : KG_ERROR;
  ApplyUserRecord(LoadedUserRecord());
  s.userName = name;
  s.mode = KG_MODE_VERIFY;

  const KgResult result = RunVerificationLoop(owner);
  // Only an accepted entry releases anything; after other results the
  // output stays zero.
  if (secretOut != nullptr && (result == KG_OK || result == KG_EMERGENCY)) {
    if (ReleaseRecordSecret(s.entry, s.settings.maskedSecret.data(), secretOut) != 0)
      platform::WipeSecret(secretOut, kKeyGlyphSecretSize);
  }
  WipeEntryText(&s.entry);
  WipeEntryText(&s.firstEntry);
  ReleaseLoadedUserRecord();
  return result;
}
