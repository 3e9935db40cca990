// The KeyGlyph engine: authentication with KeyGlyphs, a secret choice of
// symbols (pictures) from a grid drawn from a screen file. The file manager
// reaches the engine only through the four entry points below:
//   KeyGlyphInit once, KeyGlyphSetBaseFolder to say where the screens folder
//   lies (base folder + "/selv/"), KeyGlyphVerify at start-up, and
//   KeyGlyphEnroll when no user record exists or the user asks to register anew.
// Each returns a KgResult (result.h) and shows nothing itself; the engine's
// dialogs show their own messages.
//
// Single-threaded: call the entry points on the user-interface thread only;
// they return when the engine's dialogs have closed. The engine keeps one
// global state record, which is not guarded.
//
// Strings: user names are UTF-16 (zero-terminated); paths are the program's
// 8-bit text (UTF-8), as everywhere on this platform.
#pragma once

#include <cstdint>

#include "keyglyph/result.h"

class wxWindow;

// The size of the record secret and of a caller secret.
constexpr int kKeyGlyphSecretSize = 32;
// The longest user name the engine accepts, in UTF-16 units.
constexpr int kKeyGlyphMaxUserName = 20;

// Makes the engine ready: its texts and dialogs are registered, the caller
// secret cleared, and an unlock request other than exactly 1 dropped.
// Returns 1.
int KeyGlyphInit();

// Stores the base folder (null: empty). The screens are in its "selv" folder.
void KeyGlyphSetBaseFolder(const char* baseFolder);

// Registers a user's KeyGlyphs: dialog 161 lets the user choose a screen and
// the settings, dialog 105 takes the KeyGlyphs (and the emergency symbol).
// owner (may be null) is hidden while the dialogs run. callerSecret: 32 bytes
// that become the record secret, or null / all zero for a new random one; the
// engine keeps no copy once the call returns.
// Returns KG_REGISTERED, KG_RETURN, KG_CLOSED, KG_LOCKED_OUT (the existing
// record is locked), KG_NO_SCREEN; KG_NOT_INITIALIZED before KeyGlyphInit;
// KG_BAD_USER_NAME for a null name or one over 20 units (an empty one passes).
KgResult KeyGlyphEnroll(const char16_t* userName, wxWindow* owner, const char* baseFolder,
                        const std::uint8_t* callerSecret);

// Verifies a user's KeyGlyphs against the user record in dialog 105. With the
// child lock on, a first lock-out opens the dialog again with input locked
// until the user unlocks it (Shift + right click); a second lock-out clears
// the lock and returns KG_LOCKED_OUT.
// secretOut (may be null) receives 32 bytes: the record secret after KG_OK,
// the bytes released by the entry with the emergency symbol after
// KG_EMERGENCY (unlike the record secret), and zeros after any other result.
// Returns KG_OK, KG_EMERGENCY, KG_LOCKED_OUT, KG_RETURN, KG_CLOSED, the
// dialog's screen results (KG_NO_SCREEN, KG_SCREEN_ALTERED, KG_BAD_DATA,
// KG_SAVE_FAILED), the record's KG_NO_RECORD, KG_OPEN_FAILED, KG_BAD_DATA,
// KG_ERROR; KG_NOT_INITIALIZED or KG_BAD_USER_NAME as KeyGlyphEnroll does.
KgResult KeyGlyphVerify(const char16_t* userName, wxWindow* owner, const char* baseFolder,
                        std::uint8_t* secretOut);
