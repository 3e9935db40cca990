#include "filemanager/open_files.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/sys/directory.h"
#include "platform/sys/process.h"

namespace filemanager {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files below folder (never through a link).
void CollectIds(const std::string& folder, int depth, std::set<FileId>* ids) {
  std::vector<platform::DirEntry> entries;
  if (depth > platform::kMaxWalkDepth || !platform::ListFolder(folder, &entries)) return;
  for (const platform::DirEntry& e : entries) {
    const std::string path = folder + "/" + e.name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CollectIds(path, depth + 1, ids);
    } else if (!S_ISLNK(st.st_mode)) {
      ids->insert({st.st_dev, st.st_ino});
    }
  }
}

// True when a descriptor of some process is one of ids.
bool AnyDescriptorIn(const std::set<FileId>& ids) {
  if (ids.empty()) return false;
  bool held = false;
  platform::ForEachProcessId([&](pid_t, const std::string& process) {
    const std::string fdFolder = process + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    if (!fds) return true;
    while (struct dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      // The descriptor's link leads to the open file itself.
      if (::stat((fdFolder + "/" + f->d_name).c_str(), &st) == 0 && ids.count({st.st_dev, st.st_ino})) {
        held = true;
        break;
      }
    }
    ::closedir(fds);
    return !held;
  });
  return held;
}

}  // namespace

bool FileHeldOpen(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return AnyDescriptorIn({{st.st_dev, st.st_ino}});
}

bool ProcOpenFiles::AnyHeldOpen(const std::string& folder) {
  std::set<FileId> ids;
  CollectIds(folder, 0, &ids);
  return AnyDescriptorIn(ids);
}

}  // namespace filemanager
