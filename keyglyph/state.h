// The KeyGlyph engine's one global state record and the accessors of its other
// globals. The engine is single-threaded: every function here runs on the thread
// that runs the engine (the file manager's user-interface thread) and nothing is
// guarded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keyglyph/result.h"
#include "keyglyph/user_record.h"

// Engine modes.
constexpr int KG_MODE_VERIFY = 0;
constexpr int KG_MODE_REGISTER = 1;
constexpr int KG_MODE_EMERGENCY = 2;  // registering the emergency symbol

// Accessor operation codes; any other code clears the value or returns a default.
constexpr int KG_OP_SET = 0;
constexpr int KG_OP_GET = 1;
constexpr int KG_OP_CLEAR = 2;

constexpr std::size_t kMaxScreenList = 100;
constexpr std::size_t kPositionCount = 144;
constexpr std::size_t kMaxUserNameUnits = 256;

struct KeyGlyphState {
  std::u16string userName;               // set by the entry points
  std::u16string domain;                 // always empty
  std::vector<std::uint8_t> partA;       // the record's part A as loaded, or empty
  std::vector<std::uint8_t> symbolPart;  // the record's symbol part as loaded, or empty
  std::u16string registeredSymbols;      // the registered symbol string during a registration
                                         // (and of a record whose hashed flag is 0)
  std::u16string emergencySymbol;        // three digits, "XXX" or empty
  std::u16string entry;                  // the symbol string being entered
  std::u16string firstEntry;             // the first of two entries
  int mode = KG_MODE_VERIFY;
  int screenSymbolCount = 0;             // symbols of the loaded screen
  RecordSettings settings;
  int entryStage = 0;                    // 0 before the first entry of a pair, 1 before the second
  int displayScale = 0;                  // 0, 1, 2 for 1/1, 1/2, 1/4
  std::array<std::uint16_t, kPositionCount> positions{};  // cell of each symbol
  std::array<std::string, kMaxScreenList> screenTitles;     // the screen list (UTF-8)
  std::array<std::string, kMaxScreenList> screenFileNames;
  int screenCount = 0;
  DigestTable digestTable;               // settings.digestCount entries
  // The settings block as the record file holds it: as last loaded
  // (ApplyUserRecord) or saved (SaveKeyGlyphState); empty when not known.
  // Tells a save that would change nothing from one that is needed.
  std::optional<RecordSettings> fileSettings;
};

// The single state record.
KeyGlyphState& KgState();

// Copies a record into the state (null: nothing happens); display scale 0.
void ApplyUserRecord(const UserRecord* record);
// Sets the defaults that the registration dialog shows; the registration time
// stays when keepRegistrationTime is true.
void ClearKeyGlyphState(bool keepRegistrationTime);
// Builds a UserRecord from the state and saves it (mode 1 after a registration,
// 0 otherwise). Returns the KgResult of SaveUserRecord; writeError, when given,
// receives the errno of a failed write (0 otherwise).
KgResult SaveKeyGlyphState(int mode, int* writeError = nullptr);
// registrationTime = the local time as "%04d%02d%02d%02d%02d%02d", only when empty.
void SetRegistrationTime();

// Accessors over single engine globals.
int AccessUnlockRequested(int op, int value = 0);    // op 0 store, 1 return, else 0
int AccessChosenScreenIndex(int op, int value = 0);  // op 0 store, 1 return, else 0
// op 0 copies *path in, op 1 copies the stored path out, else empties *path.
void AccessBaseFolder(int op, std::string* path);
// op 0 copies 32 bytes in; op 1 copies them out and clears them; else clears them.
void AccessCallerSecret(int op, std::uint8_t* secret32);

// Plain readers.
int IsRecordHashed();
std::string BaseFolder();

// The initialised flag of KeyGlyphInit.
bool KgInitialized();
void SetKgInitialized(bool on);
