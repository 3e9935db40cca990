// Screens on the engine side: the screens folder (base folder + "/selv/"), the
// screen list of the engine state, the loaded screen whose symbols the grid
// shows, the 16-bit file checksum, the time stamp text, and the hidden,
// read-only copy of the registered screen ("NAME.selv" beside "NAME.bmp") that
// verification uses instead of the editable screen file.
//
// The checks that the symbol input dialog runs when it opens are here too, as
// plain functions: they show their messages through ShowKgMessage and return
// the dialog's code, so that the dialog only calls them.
//
// Engine thread only: everything works on the engine's global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyglyph/result.h"
#include "keyglyph/screen_file.h"

class wxWindow;

namespace screens {
constexpr const char kFolderName[] = "selv";        // below the base folder
constexpr const char kScreenExtension[] = ".bmp";
constexpr const char kCopyExtension[] = ".selv";
// Titles longer than this are not listed (see screen_rules::TitleAccepted).
constexpr std::size_t kMaxTitleUnits = screen_rules::kMaxTitleUnits;
// Screen files larger than this are not read (a 64-symbol screen is 737,334 bytes).
constexpr std::uint64_t kMaxScreenFileBytes = 4u << 20;
}  // namespace screens

// The screens folder with a trailing "/": base folder + "/selv/".
std::string ScreensFolder();
// Listing patterns: screens folder + "*.bmp" and + "*.selv".
std::string ScreenFilePattern();
std::string ScreenCopyPattern();
// Screens folder + title + ".bmp" / ".selv".
std::string ScreenFilePath(std::string_view title);
std::string ScreenCopyPath(std::string_view title);

// The path of the screen file listed under title, built from the name the
// listing found (so "Upper.BMP" stays "Upper.BMP"); empty when no listed screen
// has that title. Rebuilds the state's screen list.
std::string ListedScreenFilePath(std::u16string_view title);

// Rebuilds the state's screen list from the files matching pattern (a folder
// followed by a file-name pattern with "*" and "?", matched without regard to
// case), sorted by title (byte order, as the editor's list), then by file
// name: up to 100 entries whose title
// (file name without its last extension) a registration can keep
// (screen_rules::TitleAccepted: UTF-8, at most 25 UTF-16 units, not "." or
// ".."). Folders are not listed; with screenFilesOnly nothing but regular
// files is (after links: no pipe, device, dangling link or link loop), as
// the lists a person chooses a screen from must be. Returns 1 when at least
// one name that is not a folder matched (the list may still be empty), else 0.
int ListSymbolScreens(const std::string& pattern, bool screenFilesOnly = false);

// Index of the first entry of the screen list whose title is exactly title, or -1.
int FindScreenByName(std::u16string_view title);

// Loads a screen file as the engine's loaded screen and sets the state's screen
// symbol count (height / 80). Returns 1, or 0 when the file cannot be opened
// (message 5056, error icon, no owner), is larger than the limit, or is not a
// screen file; after a failure that follows a successful open nothing is loaded.
int LoadSymbolScreen(const std::string& path);
// Why the last load refused the file's bytes (kOk after a success).
ScreenFileStatus LastScreenLoadStatus();
// Symbol i of the loaded screen as 48 x 48 pixels, red-green-blue, top row first
// (6,912 bytes). False when nothing is loaded or i is out of range.
bool GetLoadedScreenSymbol(int i, std::uint8_t* rgb);
// Symbols of the loaded screen (0 when none is loaded).
int LoadedScreenSymbolCount();
void ReleaseLoadedScreen();

// The file's last-write time as "%04d%02d%02d%02d%02d%02d" in local time. Returns 1
// with the text, or 0 with an empty text when the file cannot be opened or its
// time not read.
int FileTimeStamp(const std::string& path, std::u16string* out);

// The 16-bit checksum: the bytes summed as big-endian 16-bit words into a 32-bit
// sum that wraps; an odd last byte forms a final word as its high byte with the
// byte before it (0 for a one-byte input) as low byte; the result is the
// complement of (sum + (sum >> 16)), low 16 bits.
int Checksum16(const std::uint8_t* data, std::size_t n);
// Checksum16 of a file's bytes, or -1 when it cannot be read.
int FileChecksum16(const std::string& path);

// At the end of a registration: takes the registered screen (the listed screen
// file of the state's screenName, ListedScreenFilePath) and stores its checksum in screenChecksum; normalises its last-write time
// (fraction dropped, seconds even) and stores that time's text in screenTime
// (also in *normalizedTime when given); writes the hidden copy, through a
// temporary file renamed over an existing copy, with the same bytes and
// last-write time, then makes it read-only, hidden and system. Returns 1, or 0
// when the screen cannot be read, its time not set, or the copy not written (an
// existing copy then stays as it was).
int PreserveRegisteredScreen(std::u16string* normalizedTime = nullptr);

// After a registration was saved (or a failed save restored the previous one):
// mode becomes verification, and every listed copy whose title is not the
// state's screenName loses its attributes and is deleted (a copy that cannot be
// deleted stays). The screen list then holds the copies.
void RemoveStaleScreenCopies();

// The fewest symbols a screen needs for a grid: 16, 36 or 64 for grid sizes 0,
// 1 and 2 (64 for any other value).
int MinimumScreenSymbols(int gridSize);
// True when the loaded screen has enough symbols for gridSize; otherwise shows
// message 5109 with the screen's count, followed by 5125 with the grid and the
// symbols it needs (warning icon, owner given), and returns false.
bool CheckScreenSymbolCount(wxWindow* owner, int gridSize);

// The checks of the symbol input dialog's opening, in order: list the copies
// (verification mode) or the screens (registration modes) — none: 5051 (also
// topmost), KG_NO_SCREEN; find screenName — absent: 5052, KG_NO_SCREEN; its time
// stamp — unreadable: 5053, differing from screenTime: 5054, KG_SCREEN_ALTERED
// (in verification a difference of whole quarter hours up to 26 hours is a
// change of time zone and accepted, the checksum deciding);
// in verification the checksum — record's -1: 5039, KG_LOCKED_OUT; unreadable
// 5053, differing 5054, KG_SCREEN_ALTERED. Every message carries the warning
// icon and has owner as owner. Returns KG_OK with the listed file's path in
// *listedPath, or the code of the failed check.
KgResult CheckRegisteredScreen(wxWindow* owner, std::string* listedPath);
// CheckRegisteredScreen, then LoadSymbolScreen of the listed file (so that
// verification always shows the hidden copy); a failed load: 5062, KG_BAD_DATA.
KgResult OpenRegisteredScreen(wxWindow* owner);
