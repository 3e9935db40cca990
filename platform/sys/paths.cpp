/*
 * Matches paths against the mount table as plain strings and measures file names against what a
 * folder's file system reports. A drive query normalises the path, reads the table again through
 * ReadMountTable and normalises the mount points too, so both sides have one form when they are
 * compared. JoinDrive and StripDrive use their strings as given, with no table and no normalising.
 * Name checks run from NameMax through NameLimitFor to FitsNameLimit.
 */
#include "platform/sys/paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr long kCommonNameMax = 255;

// Decodes the kernel's escapes of a mountinfo field (a backslash and three
// octal digits). Anything that is not a complete escape stays as it is.
std::string DecodeMountField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // The first digit stops at 3 because \377 is 255, the largest byte. The sequence \040 gives
      // 0 * 64 + 4 * 8 + 0 = 32, a space.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

bool ParseDevice(const std::string& text, unsigned* major, unsigned* minor) {
  unsigned long ma = 0, mi = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "8:1" converts two items, while "8:1x" converts three and
  // is refused.
  if (std::sscanf(text.c_str(), "%lu:%lu%c", &ma, &mi, &tail) != 2) return false;
  if (ma > UINT_MAX || mi > UINT_MAX) return false;
  *major = static_cast<unsigned>(ma);
  *minor = static_cast<unsigned>(mi);
  return true;
}

// "id parent major:minor root mount-point options [optional...] - type source super-options"
bool ParseMountLine(const std::string& line, MountEntry* e) {
  const std::vector<std::string> f = SplitSpaces(line);
  if (f.size() < 7) return false;
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 2 >= f.size()) return false;  // no "-", or no type and source after it
  if (!ParseDevice(f[2], &e->major, &e->minor)) return false;
  char* end = nullptr;
  e->id = std::strtoul(f[0].c_str(), &end, 10);
  if (f[0].empty() || *end != '\0') return false;
  e->parent_id = std::strtoul(f[1].c_str(), &end, 10);
  if (f[1].empty() || *end != '\0') return false;
  // Decoding waits until the line has been split, so that an escaped space in a mount point such
  // as /media/my\040disk does not cut the field in two.
  e->root = DecodeMountField(f[3]);
  e->mount_point = DecodeMountField(f[4]);
  e->fs_type = DecodeMountField(f[dash + 1]);
  e->source = DecodeMountField(f[dash + 2]);
  return !e->mount_point.empty() && e->mount_point[0] == '/';
}

bool IsUnder(const std::string& path, const std::string& mount_point) {
  // The root needs its own case: the boundary test below would look at the 'o' of "/home" and find
  // no "/".
  if (mount_point == "/") return true;
  if (path.size() < mount_point.size()) return false;
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  // A shared prefix is not enough: "/media/stick2" starts with "/media/stick", but the next
  // character is '2', so it lies outside.
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

std::string ProgramPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  // For a program directly in "/", cutting at the slash would give "", which callers read as
  // failure.
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::vector<MountEntry> ReadMountTable(const std::string& mountinfo) {
  std::vector<MountEntry> table;
  std::ifstream in(mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    MountEntry e;
    if (ParseMountLine(line, &e)) table.push_back(std::move(e));
  }
  return table;
}

std::string NormalisePath(const std::string& path) {
  if (path.empty()) return path;
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

std::string DriveOf(const std::string& path, const std::string& mountinfo) {
  if (path.empty() || path[0] != '/') return std::string();
  const std::string p = NormalisePath(path);
  std::string best;
  for (const MountEntry& e : ReadMountTable(mountinfo)) {
    const std::string m = NormalisePath(e.mount_point);
    // The longest match wins whatever the table's order: for "/media/stick/Docs", the mount point
    // "/" (1 character) gives way to "/media/stick" (12). The empty start value loses even to "/".
    if (IsUnder(p, m) && m.size() > best.size()) best = m;
  }
  return best;
}

std::string ProgramDrive(const std::string& mountinfo) { return DriveOf(ProgramPath(), mountinfo); }

bool IsDriveRoot(const std::string& path, const std::string& mountinfo) {
  if (path.empty() || path[0] != '/') return false;
  const std::string p = NormalisePath(path);
  for (const MountEntry& e : ReadMountTable(mountinfo)) {
    if (NormalisePath(e.mount_point) == p) return true;
  }
  return false;
}

std::string JoinDrive(const std::string& drive, const std::string& rest) {
  if (rest.empty()) return drive;
  std::string base = drive;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // With its trailing slashes gone, the drive "/" is an empty base, so "/Docs" does not come out
  // as "//Docs".
  return rest[0] == '/' ? base + rest : base + "/" + rest;
}

std::optional<std::string> StripDrive(const std::string& path, const std::string& drive) {
  std::string d = drive;
  while (!d.empty() && d.back() == '/') d.pop_back();  // "/" becomes ""
  if (d.empty()) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    return path == "/" ? std::string() : path;
  }
  if (!IsUnder(path, d)) return std::nullopt;
  return path.substr(d.size());
}

std::string SettingsPathToNative(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

long NameMax(const std::string& folder) {
  // pathconf returns -1 both for an error and for "no limit" and sets errno only for an error, so
  // a value left by an earlier call must be cleared first.
  errno = 0;
  long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (n < 0 && errno == 0) return kCommonNameMax;  // no limit stated
  return n;
}

NameLimit NameLimitFor(long nameMax) {
  NameLimit limit;
  limit.bytes = nameMax > 0 ? nameMax : kCommonNameMax;
  // A report of 1530 keeps 1530 as the byte limit and adds 255 units; a report of 255 adds no unit
  // limit.
  if (limit.bytes > kCommonNameMax) limit.utf16Units = kCommonNameMax;
  return limit;
}

NameLimit NameLimitOf(const std::string& folder) { return NameLimitFor(NameMax(folder)); }

// Both limits must hold. A name of 200 two-byte characters is 400 bytes long: it fails a plain
// 255-byte limit, but passes 1530 bytes with 255 units because it counts as 200 units.
bool FitsNameLimit(const std::string& name, const NameLimit& limit) {
  if (static_cast<long>(name.size()) > limit.bytes) return false;
  if (limit.utf16Units <= 0) return true;
  // One unit per character, two for a character beyond the first plane
  // (four bytes of UTF-8); a stray byte counts as one.
  long units = 0;
  // Continuation bytes (binary 10xxxxxx) add nothing, so C3 A9 counts one unit, while the lead
  // byte of F0 9F 98 80 counts twice.
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units <= limit.utf16Units;
}

bool NameFits(const std::string& folder, const std::string& name) {
  return FitsNameLimit(name, NameLimitOf(folder));
}

std::string HomeFolder() {
  struct stat st;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/' && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode)) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return {};
}

}  // namespace platform
