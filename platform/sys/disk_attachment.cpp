#include "platform/sys/disk_attachment.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Device-mapper and md devices stacked deeper than this are taken as not
// fixed (sysfs holds no cycles; this bounds a hostile fake tree).
constexpr int kMaxStackDepth = 8;

fs::path RootOf(const std::string& root) {
  std::error_code ec;
  const fs::path r = fs::canonical(root.empty() ? fs::path("/") : fs::path(root), ec);
  return ec ? fs::path() : r;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.string(), f = folder.string();
  if (f == "/") return !p.empty() && p[0] == '/';
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

// Every link of path followed; empty when that fails or leads out of root.
fs::path Resolve(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path r = fs::canonical(path, ec);
  return ec || !IsInside(r, root) ? fs::path() : r;
}

// The first line of a small sysfs attribute; false when it cannot be read.
bool ReadAttribute(const fs::path& path, std::string* value) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line.size() > 64) return false;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  *value = line;
  return true;
}

bool ParseNumber(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// "MAJ:MIN" as a dev attribute holds it.
bool ParseDeviceNumber(const std::string& text, unsigned* major, unsigned* minor) {
  const auto colon = text.find(':');
  std::uint64_t a = 0, b = 0;
  if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), &a) ||
      !ParseNumber(text.substr(colon + 1), &b) || a > 0xffffffffu || b > 0xffffffffu) {
    return false;
  }
  *major = static_cast<unsigned>(a);
  *minor = static_cast<unsigned>(b);
  return true;
}

// The sysfs folder of a block device (ROOT/sys/dev/block/MAJ:MIN resolved).
fs::path DeviceFolder(unsigned major, unsigned minor, const fs::path& root) {
  if (major == 0 || root.empty()) return {};
  return Resolve(root / "sys/dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), root);
}

// The whole disk's folder of a block device's folder: its parent for a
// partition.
fs::path DiskFolder(const fs::path& device) {
  std::error_code ec;
  return fs::exists(device / "partition", ec) ? device.parent_path() : device;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Kinds of block device that are never a disk fixed to the machine: files
// and network disks attached as devices, and disks in memory.
bool IsVirtualKind(const std::string& name) {
  for (const char* kind : {"loop", "nbd", "ram", "zram", "sr"}) {
    if (StartsWith(name, kind)) return true;
  }
  return false;
}

// True when the disk's device path goes through a bus whose disks come and
// go while the system runs, or through a device the kernel marks removable
// (a USB device, a PCI device behind an external port).
bool ReachedThroughAPluggableBus(const fs::path& disk, const fs::path& root) {
  const fs::path devices = root / "sys/devices";
  for (const fs::path& part : disk.lexically_relative(devices)) {
    const std::string name = part.string();
    for (const char* bus : {"usb", "mmc", "memstick", "fw", "firewire", "ieee1394", "thunderbolt"}) {
      if (StartsWith(name, bus)) return true;
    }
  }
  for (fs::path up = disk.parent_path(); IsInside(up, devices) && up != devices; up = up.parent_path()) {
    std::string removable;
    if (ReadAttribute(up / "removable", &removable) && removable == "removable") return true;
  }
  return false;
}

bool IsFixedDiskFolder(const fs::path& disk, const fs::path& root, int depth) {
  if (disk.empty() || depth > kMaxStackDepth || IsVirtualKind(disk.filename().string())) return false;
  std::error_code ec;
  std::vector<fs::path> slaves;
  for (fs::directory_iterator it(disk / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    slaves.push_back(it->path());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (!slaves.empty()) {
    // Device-mapper, md: fixed only when everything it is built on is.
    for (const fs::path& slave : slaves) {
      if (!IsFixedDiskFolder(DiskFolder(Resolve(slave, root)), root, depth + 1)) return false;
    }
    return true;
  }
  // A device of no hardware that is built on nothing: nothing tells.
  if (IsInside(disk, root / "sys/devices/virtual")) return false;
  std::string removable;
  return ReadAttribute(disk / "removable", &removable) && removable == "0" &&
         !ReachedThroughAPluggableBus(disk, root);
}

// The block device a source names ("/dev/sda2", "/dev/mapper/vg-home"):
// the device node's number, or (a tree without device nodes) the number of
// the sysfs block device of the node's name.
bool BlockDeviceNamed(const std::string& source, const fs::path& root, unsigned* major, unsigned* minor) {
  if (!StartsWith(source, "/dev/")) return false;
  const fs::path node = Resolve(root / source.substr(1), root);
  if (node.empty()) return false;
  struct stat st;
  if (::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    *major = ::major(st.st_rdev);
    *minor = ::minor(st.st_rdev);
    return true;
  }
  std::string dev;
  return ReadAttribute(root / "sys/class/block" / node.filename() / "dev", &dev) &&
         ParseDeviceNumber(dev, major, minor) && *major != 0;
}

// The mount on top at point: the last one the table lists there.
std::optional<MountEntry> MountOnTopAt(const std::string& point, const std::string& mountinfo) {
  const std::string at = NormalisePath(point);
  std::optional<MountEntry> top;
  for (const MountEntry& e : ReadMountTable(mountinfo)) {
    if (NormalisePath(e.mount_point) == at) top = e;
  }
  return top;
}

}  // namespace

std::optional<DiskAttachment> BlockDeviceOfMount(const MountEntry& mount, const std::string& root) {
  // A FUSE driver names any source it likes.
  if (StartsWith(mount.fs_type, "fuse")) return std::nullopt;
  const fs::path r = RootOf(root);
  DiskAttachment a;
  if (mount.major != 0) {
    if (DeviceFolder(mount.major, mount.minor, r).empty()) return std::nullopt;
    a.major = mount.major;
    a.minor = mount.minor;
  } else if (!BlockDeviceNamed(mount.source, r, &a.major, &a.minor) || DeviceFolder(a.major, a.minor, r).empty()) {
    return std::nullopt;
  }
  std::string sequence;
  if (ReadAttribute(DiskFolder(DeviceFolder(a.major, a.minor, r)) / "diskseq", &sequence) &&
      !ParseNumber(sequence, &a.diskSequence)) {
    a.diskSequence = 0;
  }
  return a;
}

bool IsFixedDisk(unsigned major, unsigned minor, const std::string& root) {
  const fs::path r = RootOf(root);
  const fs::path device = DeviceFolder(major, minor, r);
  return !device.empty() && IsFixedDiskFolder(DiskFolder(device), r, 0);
}

std::optional<DiskAttachment> AttachmentAt(const std::string& point, const std::string& mountinfo,
                                           const std::string& root) {
  const std::optional<MountEntry> mount = MountOnTopAt(point, mountinfo);
  if (!mount) return std::nullopt;
  std::optional<DiskAttachment> a = BlockDeviceOfMount(*mount, root);
  if (!a || (a->diskSequence == 0 && !IsFixedDisk(a->major, a->minor, root))) return std::nullopt;
  return a;
}

bool IsSameAttachmentAt(const std::string& point, const DiskAttachment& was, const std::string& mountinfo,
                        const std::string& root) {
  const std::optional<DiskAttachment> now = AttachmentAt(point, mountinfo, root);
  return now && *now == was;
}

}  // namespace platform
