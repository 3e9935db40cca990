/*
 * Holds the rules that tie a screen's name to its file in the data folder. DataFolderFor gives a
 * folder ending in a slash, which ScreenFilePath relies on when it joins folder, name and
 * extension. That function checks nothing itself, so a typed name has to pass IsValidScreenName
 * first. CheckScreenForFileManager refuses nothing: it reports what another program would object
 * to.
 */
#include "editor/screen_names.h"

#include <sys/stat.h>

#include "keyglyph/screen_file.h"

namespace editor {

std::string DataFolderFor(const std::string& exe_path) {
  const std::size_t slash = exe_path.rfind('/');
  // The slash is kept: "/opt/app/editor" gives "/opt/app/" and then "/opt/app/selv/". A path
  // without any slash falls back to "/selv/".
  std::string folder = slash == std::string::npos ? std::string("/") : exe_path.substr(0, slash + 1);
  return folder + "selv/";
}

bool IsProtectedScreenName(std::string_view name) {
  static constexpr std::string_view kBuiltIn[] = {"動物", "家紋", "物語", "花", "鍵", "魚の名前"};
  // Compares whole names byte by byte, so a longer name that merely contains one of these is not
  // protected.
  for (std::string_view b : kBuiltIn) {
    if (name == b) return true;
  }
  return false;
}

bool IsValidScreenName(std::string_view name) {
  constexpr std::size_t kMaxFileName = 255;  // bytes of one file name (NAME_MAX)
  if (name.empty() || name == "." || name == "..") return false;
  // sizeof counts the terminating zero, hence the - 1. With the extension ".bmp" 255 - 4 = 251
  // bytes remain, which is 83 Japanese characters at three bytes apiece.
  if (name.size() > kMaxFileName - (sizeof(kScreenExtension) - 1)) return false;
  for (char c : name) {
    // Where char is signed, the bytes of UTF-8 characters are negative and would count as below
    // 0x20; the cast keeps Japanese names valid.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string ScreenFilePath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  path.append(name);
  path += kScreenExtension;
  return path;
}

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one. A missing file, a
  // folder or a failed call gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ScreenWarnings CheckScreenForFileManager(std::string_view name, int symbol_count, int screens_in_folder) {
  ScreenWarnings w;
  w.title_too_long = !screen_rules::TitleAccepted(name);
  // The limit itself still passes and one screen more sets the warning; likewise a symbol count
  // equal to the minimum is enough. The three checks are independent, so several warnings can be
  // set at once.
  w.too_many_screens = screens_in_folder > screen_rules::kMaxListedScreens;
  w.too_few_symbols = symbol_count < screen_rules::MinimumSymbols(0);
  return w;
}

}  // namespace editor
