// The screen list: picture files of a screen's shape in the data folder.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "editor/screen_names.h"
#include "image/image_file.h"
#include "keyglyph/screen_file.h"

namespace editor {

std::vector<std::string> ListScreens(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  const std::string_view ext = kScreenExtension;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view file = e->d_name;
    // "*.bmp" as a suffix, exactly: "A.BMP" is another name on this file system.
    if (file.size() <= ext.size() || file.substr(file.size() - ext.size()) != ext) continue;
    // The file manager's rule: a name that is not UTF-8 is listed by neither program.
    if (!screen_rules::NameListable(file)) continue;
    const std::string path = folder + std::string(file);
    if (!RegularFileExists(path)) continue;
    int width = 0, height = 0, xres = 0, yres = 0;
    std::uint16_t layout1 = 0, layout2 = 0, layout3 = 0;
    if (GetImageFileInfo(path.c_str(), &width, &height, &xres, &yres, &layout1, &layout2, &layout3) != 0) continue;
    if (width != 48 || height > 5120 || layout1 != 3) continue;
    names.emplace_back(file.substr(0, file.size() - ext.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace editor
