// Result codes of the KeyGlyph engine. Every entry point, dialog and record
// operation of the engine answers with one of these integers; callers treat a
// value they do not handle (including the reserved ones) like any other failure.
#pragma once

using KgResult = int;

constexpr KgResult KG_RETURN = 10000;          // the user pressed Return
constexpr KgResult KG_REGISTERED = 10001;      // registration completed and saved
constexpr KgResult KG_CLOSED = 10002;          // dialog closed, registration failed, unknown dialog
constexpr KgResult KG_OK = 10005;              // record loaded or saved, KeyGlyphs verified
constexpr KgResult KG_BAD_DATA = 10006;        // out of memory, inconsistent record, unreadable screen
constexpr KgResult KG_NO_RECORD = 10007;       // the user record file does not exist
constexpr KgResult KG_SAVE_FAILED = 10008;     // the user record cannot be written
constexpr KgResult KG_OPEN_FAILED = 10009;     // the user record exists but cannot be opened
constexpr KgResult KG_NOT_INITIALIZED = 10010; // KeyGlyphInit was not called
constexpr KgResult KG_LOCKED_OUT = 10011;      // tolerances exceeded or record locked
constexpr KgResult KG_EMERGENCY = 10012;       // KeyGlyphs entered with the emergency symbol (a success)
constexpr KgResult KG_SCREEN_ALTERED = 10013;  // the registered screen or its copy changed or vanished
constexpr KgResult KG_NO_SCREEN = 10014;       // no screen file, or the registered one is not among them
constexpr KgResult KG_ERROR = 10015;           // any other failure
constexpr KgResult KG_BAD_USER_NAME = 10023;   // user name missing or longer than 20 characters
// 10003, 10004 and 10016 to 10022 are reserved and never returned.
