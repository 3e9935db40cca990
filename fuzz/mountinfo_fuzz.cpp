// Fuzz target of the mount-table reader: any mountinfo text must be read without
// a fault, and every mount point it yields must be usable by DriveOf and as a
// listed folder whose mounted entries are looked up in the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sys/directory.h"
#include "platform/sys/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int fd = memfd_create("mountinfo", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::vector<platform::MountEntry> table = platform::ReadMountTable(path);
  for (const auto& entry : table) {
    if (!entry.mount_point.empty() && entry.mount_point[0] == '/')
      platform::DriveOf(entry.mount_point + "/x", path);
    platform::MountedEntryNames(entry.mount_point, entry.id, table);
  }
  return 0;
}
