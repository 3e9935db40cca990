/*
 * Answers questions about block devices by reading sysfs, the mount table and the by-id links
 * below a given root folder. Each public function first makes the root canonical, then reads one
 * file or resolves links that must stay inside a subtree of that root. The text found there goes
 * through small strict parsers, which reject a malformed field instead of guessing at it.
 * ReadBlockDevice goes furthest: from a name to its sysfs folder, from there to the whole disk,
 * then to the SCSI unit and up to the USB device. Nothing is cached, so every call sees the
 * current state of the tree.
 */
#include "platform/sys/usb_devices.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Attribute files of sysfs are short; anything longer is not what we look for.
constexpr std::size_t kMaxAttributeBytes = 4096;
// A mount table of a busy machine is a few hundred kilobytes at most.
constexpr std::size_t kMaxMountInfoBytes = 16u << 20;

// The canonical form of root, or empty when it does not exist.
fs::path CanonicalRoot(const std::string& root) {
  // The root must be canonical because IsInside compares it with resolved paths: were the root
  // itself a link, no resolved path would begin with it. An empty root stands for "/".
  std::error_code ec;
  fs::path r = fs::canonical(root.empty() ? fs::path("/") : fs::path(root), ec);
  return ec ? fs::path() : r;
}

// Compares whole path components, not characters, so "/r/system" is not inside "/r/sys". A folder
// counts as inside itself. Both paths should already be canonical, since ".." is not interpreted
// here.
bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing empty part of "/x/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Follows every link of path; empty when that fails or leads out of inside.
fs::path ResolveInside(const fs::path& path, const fs::path& inside) {
  std::error_code ec;
  fs::path r = fs::canonical(path, ec);
  if (ec || !IsInside(r, inside)) return {};
  return r;
}

// Reads to the end in chunks instead of asking for the size first, as sizes reported for proc and
// sysfs files do not tell the content's length. A file of exactly limit bytes is accepted; one
// byte more gives false, with out possibly holding a part.
bool ReadSmallFile(const fs::path& path, std::size_t limit, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->clear();
  char buf[4096];
  while (in) {
    in.read(buf, sizeof buf);
    // The last, short read sets the stream's fail state but still delivers bytes, so they are
    // counted and appended before the loop condition is tested again.
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (out->size() + static_cast<std::size_t>(got) > limit) return false;
    out->append(buf, static_cast<std::size_t>(got));
  }
  return !in.bad();
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\0')) {
    s.pop_back();
  }
  return s;
}

bool ReadAttribute(const fs::path& path, std::string* out) {
  std::string raw;
  if (!ReadSmallFile(path, kMaxAttributeBytes, &raw)) return false;
  *out = TrimRight(std::move(raw));
  return true;
}

// A whole decimal number of at most nine digits.
bool ParseNumber(const std::string& s, unsigned* out) {
  // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
  // overflow. Signs and blanks are refused, leading zeros accepted, and out is untouched on
  // failure.
  if (s.empty() || s.size() > 9) return false;
  unsigned v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  *out = v;
  return true;
}

// Splits s at every sep.
std::vector<std::string> Split(const std::string& s, char sep) {
  // Empty parts are kept: "a::b" split at ':' gives three parts, and an empty string gives one
  // empty part. Callers therefore check the number of parts.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// "MAJ:MIN"
bool ParseDeviceNumber(const std::string& s, unsigned* major, unsigned* minor) {
  auto parts = Split(s, ':');
  return parts.size() == 2 && ParseNumber(parts[0], major) && ParseNumber(parts[1], minor);
}

// The kernel's octal escapes of mount points and sources.
std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs three characters after the backslash. "\040" gives 0*64 + 4*8 + 0 = 32, a space; a
    // first digit of at most 3 keeps the result within one byte. Anything else leaves the
    // backslash as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Digits, "-", then digits separated by single dots: the name of a USB device
// below a root hub ("2-1", "3-1.4.2").
bool IsUsbDeviceName(const std::string& s) {
  auto dash = s.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  unsigned n;
  if (!ParseNumber(s.substr(0, dash), &n)) return false;
  // For "3-1.4.2" the parts are "1", "4" and "2". An interface name such as "2-1:1.0" fails here,
  // because its first part "1:1" is not a number.
  auto ports = Split(s.substr(dash + 1), '.');
  for (const auto& p : ports) {
    if (!ParseNumber(p, &n)) return false;
  }
  return true;
}

// A USB interface of such a device: "2-1:1.0".
bool IsUsbInterfaceName(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos) return false;
  auto conf = Split(s.substr(colon + 1), '.');
  unsigned n;
  return IsUsbDeviceName(s.substr(0, colon)) && conf.size() == 2 && ParseNumber(conf[0], &n) &&
         ParseNumber(conf[1], &n);
}

// Fills the SCSI and USB parts from the SCSI unit folder of a disk.
void ReadScsiUnit(const fs::path& unit, const fs::path& sys, BlockDeviceInfo* out) {
  auto address = Split(unit.filename().string(), ':');
  unsigned h, c, t, l;
  if (address.size() != 4 || !ParseNumber(address[0], &h) || !ParseNumber(address[1], &c) ||
      !ParseNumber(address[2], &t) || !ParseNumber(address[3], &l)) {
    return;
  }
  // All values are gathered before out is touched, so a bad address or an unreadable file leaves
  // scsi false and the other fields at their defaults.
  std::string vendor, model;
  if (!ReadAttribute(unit / "vendor", &vendor) || !ReadAttribute(unit / "model", &model)) return;
  out->scsi = true;
  out->host = h;
  out->channel = c;
  out->target = t;
  out->lun = l;
  out->vendor = vendor;
  out->model = model;
  // Climbs from the unit towards sys and stops at the nearest USB interface. From
  // ".../usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0" it passes "target6:0:0" and "host6", matches
  // "2-1:1.0" and records its parent, the folder ending in "usb2/2-1". Behind a hub this finds the
  // storage device, not the hub.
  for (fs::path p = unit.parent_path(); IsInside(p, sys) && p != sys; p = p.parent_path()) {
    if (IsUsbInterfaceName(p.filename().string())) {
      fs::path device = p.parent_path();
      if (IsUsbDeviceName(device.filename().string())) {
        out->usb_device = device.lexically_relative(sys).generic_string();
      }
      return;
    }
  }
}

}  // namespace

std::vector<MountInfoLine> ReadMountInfo(const std::string& root) {
  std::vector<MountInfoLine> lines;
  fs::path r = CanonicalRoot(root);
  if (r.empty()) return lines;
  std::string text;
  if (!ReadSmallFile(r / "proc/self/mountinfo", kMaxMountInfoBytes, &text)) return lines;
  for (const std::string& line : Split(text, '\n')) {
    // id parent MAJ:MIN root mount-point options [optional fields] - type source super-options
    auto f = Split(line, ' ');
    // Six fixed fields, the "-" and three fields after it make ten at least. This also drops the
    // empty part after the final newline.
    if (f.size() < 10) continue;
    // The number of optional fields varies, so the source is located relative to the "-", searched
    // for only after the six fixed fields.
    auto sep = std::find(f.begin() + 6, f.end(), "-");
    if (sep == f.end() || f.end() - sep < 3) continue;
    MountInfoLine m;
    if (!ParseDeviceNumber(f[2], &m.major, &m.minor)) continue;
    // Decoding has to follow the split: an escaped space decoded earlier would break the mount
    // point into two fields.
    m.mount_point = Unescape(f[4]);
    m.source = Unescape(*(sep + 2));
    lines.push_back(std::move(m));
  }
  return lines;
}

std::vector<DiskIdLink> ReadDiskIdLinks(const std::string& root) {
  std::vector<DiskIdLink> links;
  fs::path r = CanonicalRoot(root);
  if (r.empty()) return links;
  const fs::path dev = r / "dev";
  std::error_code ec;
  fs::directory_iterator it(r / "dev/disk/by-id", ec), end;
  // An error while listing ends the walk, but the links gathered so far are still returned. Errors
  // on a single entry go to lec and skip only that entry.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code lec;
    if (!it->is_symlink(lec)) continue;
    fs::path target = ResolveInside(it->path(), dev);
    if (target.empty()) continue;
    links.push_back({it->path().filename().string(), target.filename().string()});
  }
  std::sort(links.begin(), links.end(),
            [](const DiskIdLink& a, const DiskIdLink& b) { return a.name < b.name; });
  return links;
}

bool ReadBlockDevice(const std::string& root, const std::string& name, BlockDeviceInfo* out) {
  // The name must be a single path component, as it is appended to a sysfs path below.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  fs::path r = CanonicalRoot(root);
  if (r.empty()) return false;
  const fs::path sys = r / "sys";
  fs::path folder = ResolveInside(sys / "class/block" / name, sys);
  if (folder.empty()) return false;
  BlockDeviceInfo info;
  std::string dev;
  if (!ReadAttribute(folder / "dev", &dev) || !ParseDeviceNumber(dev, &info.major, &info.minor)) {
    return false;
  }
  info.name = name;
  std::error_code ec;
  info.partition = fs::exists(folder / "partition", ec);
  // A partition's folder lies inside its disk's folder (".../sdb/sdb1"), and the "device" link is
  // looked up in the disk's. A disk without a usable link still succeeds, with scsi false.
  const fs::path diskFolder = info.partition ? folder.parent_path() : folder;
  info.disk = diskFolder.filename().string();
  fs::path unit = ResolveInside(diskFolder / "device", sys);
  if (!unit.empty()) ReadScsiUnit(unit, sys, &info);
  *out = std::move(info);
  return true;
}

std::string BlockDeviceByNumber(const std::string& root, unsigned major, unsigned minor) {
  fs::path r = CanonicalRoot(root);
  if (r.empty()) return {};
  const fs::path sys = r / "sys";
  // For 8 and 17 this resolves "sys/dev/block/8:17"; the last component of the folder it leads to
  // is the device name, such as "sdb1".
  fs::path folder = ResolveInside(sys / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), sys);
  return folder.empty() ? std::string() : folder.filename().string();
}

std::vector<std::string> DiskPartitions(const std::string& root, const std::string& disk) {
  std::vector<std::string> names;
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") return names;
  fs::path r = CanonicalRoot(root);
  if (r.empty()) return names;
  const fs::path sys = r / "sys";
  fs::path folder = ResolveInside(sys / "class/block" / disk, sys);
  if (folder.empty()) return names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code pec;
    // is_directory follows links, so links such as "device" or "subsystem" are excluded
    // separately.
    if (it->is_directory(pec) && !it->is_symlink(pec) && fs::exists(it->path() / "partition", pec)) {
      names.push_back(it->path().filename().string());
    }
  }
  // The order is by character, so "sdb10" comes before "sdb2".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
