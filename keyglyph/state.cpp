// The engine's global state record, its accessors, and the passage between the
// state and the user record.
#include "keyglyph/state.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "keyglyph/text16.h"
#include "platform/sys/random.h"

namespace {

// These values live outside KeyGlyphState, so ClearKeyGlyphState leaves them alone: an unlock
// request, the base folder and a waiting caller secret all outlast a clearing of the record.
struct EngineGlobals {
  bool initialized = false;
  int unlockRequested = 0;
  int chosenScreenIndex = 0;
  std::string baseFolder;
  std::uint8_t callerSecret[record_format::kSecretSize] = {0};
};

// The function-local static is built on the first call, so use does not depend on the
// initialisation order of other globals.
EngineGlobals& Globals() {
  static EngineGlobals globals;
  return globals;
}

// Text of a part that holds a UTF-16 string (up to its first zero unit).
std::u16string PartText(const std::vector<std::uint8_t>& part) {
  std::u16string text;
  // Units are little-endian, so bytes 41 00 give 0x0041. The i + 1 bound leaves out an odd last
  // byte instead of reading past the end.
  for (std::size_t i = 0; i + 1 < part.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(part[i] | (part[i + 1] << 8));
    if (u == 0) break;
    text.push_back(u);
  }
  return text;
}

}  // namespace

KeyGlyphState& KgState() {
  static KeyGlyphState state;
  return state;
}

// Replaces only what comes from the record, plus the display scale; mode, entries and screen list
// stay as they were. The user name is cut to 255 units.
void ApplyUserRecord(const UserRecord* record) {
  if (record == nullptr) return;
  KeyGlyphState& s = KgState();
  s.userName = record->userName.substr(0, kMaxUserNameUnits - 1);
  s.domain = record->domain;
  s.partA = record->partA;
  s.symbolPart = record->symbolPart;
  // Only a record whose hashed flag is 0 holds its symbols as text.
  s.registeredSymbols = record->settings.hashed == 0 ? PartText(record->symbolPart) : u"";
  s.emergencySymbol = record->emergency;
  s.settings = record->settings;
  s.settings.registrationTime = s.settings.registrationTime.substr(0, record_format::kTimeUnits);
  s.digestTable = record->digestTable;
  s.displayScale = 0;
  // Taken last, after the time text is cut, so the snapshot equals settings and a later difference
  // means a real change.
  s.fileSettings = s.settings;
}

void ClearKeyGlyphState(bool keepRegistrationTime) {
  KeyGlyphState& s = KgState();
  // Copied out first because the settings are replaced as a whole below.
  const std::u16string registrationTime = keepRegistrationTime ? s.settings.registrationTime : u"";
  // Wiping comes before clear(), which only sets a vector's size to zero and leaves the bytes in
  // its buffer.
  platform::WipeSecret(s.settings.maskedSecret.data(), s.settings.maskedSecret.size());
  if (!s.partA.empty()) platform::WipeSecret(s.partA.data(), s.partA.size());
  if (!s.symbolPart.empty()) platform::WipeSecret(s.symbolPart.data(), s.symbolPart.size());
  s.partA.clear();
  s.symbolPart.clear();
  s.registeredSymbols.clear();
  s.emergencySymbol.clear();
  s.digestTable.clear();
  s.settings = RecordSettings{};
  s.settings.registrationTime = registrationTime;
  s.entryStage = 0;
  // The snapshot has its own copy of the masked secret, so it needs its own wipe.
  if (s.fileSettings) {
    platform::WipeSecret(s.fileSettings->maskedSecret.data(), s.fileSettings->maskedSecret.size());
    s.fileSettings.reset();
  }
}

KgResult SaveKeyGlyphState(int mode, int* writeError) {
  KeyGlyphState& s = KgState();
  UserRecord r;
  r.userName = s.userName;
  r.domain = s.domain;
  // Mode 1 builds the symbol part from registeredSymbols and cuts part A at its first zero unit.
  // Other modes pass the loaded bytes through, which a hashed record needs, as its
  // registeredSymbols is empty after loading.
  if (mode == 1) {
    r.partA = EncodeUtf16LeZ(PartText(s.partA));
    r.symbolPart = EncodeUtf16LeZ(s.registeredSymbols);
  } else {
    r.partA = s.partA;
    r.symbolPart = s.symbolPart;
  }
  r.emergency = s.emergencySymbol;
  r.word13 = record_format::kWord13Value;
  r.word14 = record_format::kWord14Value;
  r.settings = s.settings;
  r.digestTable = s.digestTable;
  const KgResult saved = SaveUserRecord(r, mode, writeError);
  // After a failed save the old snapshot stays, so unsaved changes still show as a difference.
  if (saved == KG_OK) s.fileSettings = s.settings;
  return saved;
}

void SetRegistrationTime() {
  RecordSettings& settings = KgState().settings;
  if (!settings.registrationTime.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become "2024" and "03".
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  settings.registrationTime = AsciiToUtf16(text).substr(0, record_format::kTimeUnits - 1);
}

// KG_OP_CLEAR returns 0 but leaves the stored flag as it is; storing 0 is what resets it.
int AccessUnlockRequested(int op, int value) {
  EngineGlobals& g = Globals();
  if (op == KG_OP_SET) g.unlockRequested = value;
  if (op == KG_OP_SET || op == KG_OP_GET) return g.unlockRequested;
  return 0;
}

int AccessChosenScreenIndex(int op, int value) {
  EngineGlobals& g = Globals();
  if (op == KG_OP_SET) g.chosenScreenIndex = value;
  if (op == KG_OP_SET || op == KG_OP_GET) return g.chosenScreenIndex;
  return 0;
}

void AccessBaseFolder(int op, std::string* path) {
  if (path == nullptr) return;
  EngineGlobals& g = Globals();
  if (op == KG_OP_SET)
    g.baseFolder = *path;
  else if (op == KG_OP_GET)
    *path = g.baseFolder;
  else
    path->clear();
}

void AccessCallerSecret(int op, std::uint8_t* secret32) {
  EngineGlobals& g = Globals();
  if (op == KG_OP_SET) {
    if (secret32 != nullptr) std::memcpy(g.callerSecret, secret32, sizeof g.callerSecret);
  } else if (op == KG_OP_GET) {
    if (secret32 != nullptr) std::memcpy(secret32, g.callerSecret, sizeof g.callerSecret);
    // Runs even when secret32 is null, so a read always uses up the secret. CreateRecordSecret
    // makes a new one when it gets all zeros.
    platform::WipeSecret(g.callerSecret, sizeof g.callerSecret);
  } else {
    platform::WipeSecret(g.callerSecret, sizeof g.callerSecret);
  }
}

int IsRecordHashed() { return KgState().settings.hashed; }

std::string BaseFolder() { return Globals().baseFolder; }

bool KgInitialized() { return Globals().initialized; }

void SetKgInitialized(bool on) { Globals().initialized = on; }
