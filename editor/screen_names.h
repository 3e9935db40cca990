// Screen names, the data folder and the paths built from them, and what the
// file manager will make of a saved screen. No windows; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace editor {

// The folder of the screens and of the recovery file: the program's folder
// followed by "selv/" (exe_path is the program's full path).
std::string DataFolderFor(const std::string& exe_path);
inline constexpr char kRecoveryFileName[] = "sigil_crafter3.dat";
inline constexpr char kScreenExtension[] = ".bmp";

// The six built-in screens, which the editor neither overwrites nor deletes
// (compared exactly, byte for byte).
bool IsProtectedScreenName(std::string_view name);

// True when name can become a file name in the data folder: not empty, not "."
// or "..", no "/", "\" or control character, and name + ".bmp" within the file
// system's limit on a file name (255 bytes). Checked before any path is built,
// so a save or a delete never leaves the data folder.
bool IsValidScreenName(std::string_view name);

// folder + name + ".bmp".
std::string ScreenFilePath(const std::string& folder, std::string_view name);

// True when path names a regular file (after links).
bool RegularFileExists(const std::string& path);

// The entries of the screen list: the names (without ".bmp") of the files in
// folder whose name ends exactly in ".bmp" and whose picture is 48 wide, at
// most 5120 high with 3 channels, sorted by name (byte order). Empty when the
// folder cannot be read.
std::vector<std::string> ListScreens(const std::string& folder);

// Why the file manager would not offer a saved screen (the editor warns and
// still saves): ids of the string table, in this order.
struct ScreenWarnings {
  bool title_too_long = false;   // not a title a registration keeps
  bool too_many_screens = false; // beyond the most screens its listing keeps
  bool too_few_symbols = false;  // fewer symbols than the smallest grid needs
};
ScreenWarnings CheckScreenForFileManager(std::string_view name, int symbol_count, int screens_in_folder);

}  // namespace editor
