/*
 * Turns two kinds of record, one for a plaintext file and one for a drag-out, into lines of
 * key=value text and back. Both kinds live under the same file name in a folder, so a folder holds
 * one or the other, and the "kind" line tells them apart. The writers check each field while they
 * build the whole text in memory and hand it to one routine that replaces the file as the last
 * step. The readers load the text, split it into lines, refuse repeated single keys, parse each
 * value strictly and fill the caller's output only when the whole record is accepted.
 */
#include "filemanager/plaintext_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/data_folder_id.h"
#include "filemanager/decrypt_file.h"

namespace filemanager {
namespace {

// 1048576 bytes. The reader's test is strict, so a record of exactly this size is already refused.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// The part after the last slash: "/a/b.enc" gives "b.enc", and a path without a slash is returned
// whole.
std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes text as the record of folder: under a temporary name first, then
// renamed over the old record, so that a record is always whole.
bool WriteRecordText(const std::string& folder, const std::string& text) {
  const std::string temporary = folder + "/" + kPlaintextRecordTemporaryName;
  ::unlink(temporary.c_str());  // a half-written record of an interrupted run
  // O_EXCL makes the open fail if anything took the name again after the unlink, a symbolic link
  // included. The umask can take bits away from the mode given here, which is why fchmod sets 0600
  // again on the open file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    // A write may take only part of the text, so done moves on by what was taken and the next
    // round sends the rest. An interrupted call is repeated with ok still true; a return of 0
    // counts as failure, or the loop might never end.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that the record's real name is not given to content
  // that may still be only in memory. A failed flush counts as a failed write.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  // Both names are in the same folder, so rename swaps the record in one step. On any failure
  // before or in this step the old record stays as it was and only the temporary file is removed.
  if (ok) ok = ::rename(temporary.c_str(), (folder + "/" + kPlaintextRecordName).c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// The record's text, or false when there is no record of this user.
bool ReadRecordText(const std::string& folder, std::string* text) {
  const std::string path = folder + "/" + kPlaintextRecordName;
  // O_NOFOLLOW refuses a symbolic link in place of the record. O_NONBLOCK keeps the open from
  // waiting for a writer if the name belongs to a FIFO, which the regular file test below then
  // turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The checks use the open descriptor and not the path, so they speak of the very file that is
  // read afterwards, even if the name is given to another file meanwhile. The file must belong to
  // the effective user.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::size_t>(st.st_size) < kMaxRecordBytes;
  if (ok) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      // Bytes are added to what text already holds, so callers pass an empty string. After a
      // failure text may hold part of the file and must not be used.
      text->append(buffer, static_cast<std::size_t>(n));
      if (text->size() >= kMaxRecordBytes) ok = false;
    }
  }
  ::close(fd);
  return ok;
}

// Splits the record into its lines; false when it is cut short.
bool RecordLines(const std::string& text, std::vector<std::pair<std::string, std::string>>* lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Each line has to end in a line break, the last one too; this is how a cut-off final line is
    // noticed. An empty text gives no lines and still succeeds, so the callers must check for what
    // they need.
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Only the first '=' separates, so a value may hold more of them: "label=a=b" gives the key
    // "label" and the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    lines->push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return true;
}

// Decimal digits up to the largest 64-bit value. The first character is tested by hand because
// strtoull would accept leading spaces and a sign, and would turn "-1" into a huge number.
// Overflow shows only in errno, which therefore has to be cleared before the call. On failure the
// output may already have been changed.
bool ParseUnsigned(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* stop = nullptr;
  *value = std::strtoull(text.c_str(), &stop, 10);
  return errno == 0 && stop && *stop == '\0';
}

// "seconds.nanoseconds"
bool ParseTime(const std::string& text, std::int64_t* seconds, long* nanoseconds) {
  const auto dot = text.find('.');
  // A time needs a dot with something before it: "12" and ".5" are both refused.
  if (dot == std::string::npos || dot == 0) return false;
  errno = 0;
  char* stop = nullptr;
  // The seconds are signed, since a file time may lie before 1970; the whole part is cut out so
  // that the end-of-text test applies to it alone.
  const std::string whole = text.substr(0, dot);
  *seconds = std::strtoll(whole.c_str(), &stop, 10);
  if (errno != 0 || !stop || *stop != '\0') return false;
  std::uint64_t ns = 0;
  // The part after the dot is a count of nanoseconds, not a decimal fraction: "12.5" means 12
  // seconds and 5 nanoseconds. TimeText writes it without leading zeros to match, so changing one
  // side alone would misread existing records.
  if (!ParseUnsigned(text.substr(dot + 1), &ns) || ns >= 1000000000ull) return false;
  *nanoseconds = static_cast<long>(ns);
  return true;
}

// Exactly 40 hex digits in lower case; capitals are refused. Since a digest can hold neither
// spaces nor line breaks, it can stand as a field in a space-separated line without escaping.
bool IsDigest(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string TimeText(std::int64_t seconds, long nanoseconds) {
  return std::to_string(seconds) + "." + std::to_string(nanoseconds);
}

// "size seconds.nanoseconds device inode digest"
bool ParseVersion(const std::string& text, EncryptedVersion* version) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  // Cuts at each single space and leaves the last field to the line after the loop. Two spaces in
  // a row give an empty field, which breaks the count of five or fails its parser.
  for (std::size_t space; (space = text.find(' ', at)) != std::string::npos; at = space + 1) {
    fields.push_back(text.substr(at, space - at));
  }
  fields.push_back(text.substr(at));
  EncryptedVersion v;
  if (fields.size() != 5 || !ParseUnsigned(fields[0], &v.size) ||
      !ParseTime(fields[1], &v.mtimeSeconds, &v.mtimeNanoseconds) || !ParseUnsigned(fields[2], &v.device) ||
      !ParseUnsigned(fields[3], &v.inode) || !IsDigest(fields[4])) {
    return false;
  }
  v.digest = fields[4];
  // Set only once all five fields have been accepted; the writer puts out an "origin" line just
  // when this mark is set.
  v.known = true;
  *version = v;
  return true;
}

// Names and paths hold any byte but NUL. A record where one of them holds a
// line break or a carriage return says so on a line of its own, and then
// writes every name and path with "\n", "\r" and "\\" for those characters
// and the backslash. A record without that line holds its names as they are
// (so do the records of older runs, where a backslash is just a character).
constexpr char kEscapedNamesKey[] = "names";
constexpr char kEscapedNamesValue[] = "escaped";

// A backslash alone does not call for escaping, because in a record without the "names" line it is
// read as an ordinary character.
bool NeedsEscape(const std::string& text) { return text.find_first_of("\n\r") != std::string::npos; }

// The backslash is doubled so that the two cases stay apart: a line break becomes a backslash and
// an n, while a name that really holds a backslash and an n gets two backslashes and an n.
std::string EscapeName(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// False on a backslash that ends the text or starts no known escape.
bool UnescapeName(const std::string& text, std::string* out) {
  // The result is built aside and moved out at the end, so text and out may be the same string, as
  // they are in ReadPlaintextRecord, and a failure leaves out untouched.
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      case '\\':
        name += '\\';
        break;
      default:
        return false;
    }
  }
  *out = std::move(name);
  return true;
}

// "kind length file-system path-within": the kind "uuid", "source" or
// "device", the file system's identity (of that many bytes, since a source
// may hold spaces) and the absolute path within it.
const char* LocationKind(platform::FolderIdentity::By by) {
  switch (by) {
    case platform::FolderIdentity::By::kUuid:
      return "uuid";
    case platform::FolderIdentity::By::kSource:
      return "source";
    case platform::FolderIdentity::By::kDeviceNumber:
      break;
  }
  return "device";
}

// The length counts the identity's bytes before any escaping. An identity of a, line break, b is
// announced as 3 though it takes 4 characters in an escaped record; the reader undoes the escapes
// first, so the count fits again.
std::string LocationText(const platform::FolderIdentity& location) {
  return std::string(LocationKind(location.by)) + " " + std::to_string(location.fileSystem.size()) + " " +
         location.fileSystem + " " + location.pathWithin;
}

bool ParseLocation(const std::string& text, platform::FolderIdentity* location) {
  platform::FolderIdentity l;
  const auto space = text.find(' ');
  if (space == std::string::npos) return false;
  const std::string kind = text.substr(0, space);
  if (kind == "uuid") {
    l.by = platform::FolderIdentity::By::kUuid;
  } else if (kind == "source") {
    // For "device" nothing is assigned, so l.by keeps the value a new FolderIdentity starts with;
    // the round trip with LocationKind relies on that being kDeviceNumber.
    l.by = platform::FolderIdentity::By::kSource;
  } else if (kind != "device") {
    return false;
  }
  const auto lengthEnd = text.find(' ', space + 1);
  std::uint64_t length = 0;
  // The length is checked against what is left of the text before it is used, so the sums below
  // cannot overflow. In "uuid 4 ab12 /x" lengthEnd is 6 and 7 characters remain, so 4 passes; the
  // identity is then "ab12", after is 11 and the path is "/x".
  if (lengthEnd == std::string::npos || !ParseUnsigned(text.substr(space + 1, lengthEnd - space - 1), &length) ||
      length == 0 || length > text.size() - lengthEnd - 1) {
    return false;
  }
  const std::size_t at = lengthEnd + 1;
  l.fileSystem = text.substr(at, static_cast<std::size_t>(length));
  const std::size_t after = at + static_cast<std::size_t>(length);
  // The size test comes first because the two characters after the identity are then read by
  // index. They must be a space and the slash that starts an absolute path.
  if (after + 1 >= text.size() || text[after] != ' ' || text[after + 1] != '/') return false;
  l.pathWithin = text.substr(after + 1);
  // A NUL would end the path early wherever it is passed on as a C string.
  if (l.pathWithin.find('\0') != std::string::npos) return false;
  *location = l;
  return true;
}

// "data", or "mount-id boot-id major:minor mount-point".
constexpr char kDataFolderMount[] = "data";

// An empty boot id is written as "-" so that its field does not vanish between two spaces. The
// mount point comes last because it may hold spaces itself.
std::string ReachedThroughText(const ReachedThrough& mount) {
  if (mount.dataFolderMount) return kDataFolderMount;
  return std::to_string(mount.mountId) + " " + (mount.bootId.empty() ? "-" : mount.bootId) + " " +
         std::to_string(mount.major) + ":" + std::to_string(mount.minor) + " " + mount.mountPoint;
}

bool ParseReachedThrough(const std::string& text, ReachedThrough* mount) {
  ReachedThrough m;
  // For the data folder's own mount the default object is the answer, which relies on
  // dataFolderMount starting out true; the other form clears it below.
  if (text == kDataFolderMount) {
    *mount = m;
    return true;
  }
  m.dataFolderMount = false;
  const auto a = text.find(' ');
  // A missing space carries npos through to c, so one test of c covers all three. In "36 - 8:1
  // /mnt" they are at 2, 4 and 8, which gives mount id 36, no boot id, device 8:1 and the mount
  // point "/mnt".
  const auto b = a == std::string::npos ? a : text.find(' ', a + 1);
  const auto c = b == std::string::npos ? b : text.find(' ', b + 1);
  if (c == std::string::npos || !ParseUnsigned(text.substr(0, a), &m.mountId)) return false;
  m.bootId = text.substr(a + 1, b - a - 1);
  if (m.bootId.empty()) return false;
  if (m.bootId == "-") m.bootId.clear();
  const std::string device = text.substr(b + 1, c - b - 1);
  const auto colon = device.find(':');
  std::uint64_t major = 0, minor = 0;
  // Numbers are parsed as 64 bits and held to 32 bits before the casts, so a value too large is
  // refused and not silently shortened to some other device.
  if (colon == std::string::npos || !ParseUnsigned(device.substr(0, colon), &major) ||
      !ParseUnsigned(device.substr(colon + 1), &minor) || major > 0xffffffffu || minor > 0xffffffffu) {
    return false;
  }
  m.major = static_cast<unsigned>(major);
  m.minor = static_cast<unsigned>(minor);
  m.mountPoint = text.substr(c + 1);
  if (m.mountPoint.empty() || m.mountPoint[0] != '/' || m.mountPoint.find('\0') != std::string::npos) return false;
  *mount = m;
  return true;
}

// "major:minor disk-sequence": the block device behind a mount named by its
// mount line, and its disk's sequence number (0 for none).
std::string AttachmentText(const platform::DiskAttachment& a) {
  return std::to_string(a.major) + ":" + std::to_string(a.minor) + " " + std::to_string(a.diskSequence);
}

bool ParseAttachment(const std::string& text, platform::DiskAttachment* attachment) {
  const auto colon = text.find(':');
  // A missing colon carries npos into space, so the test below needs to look at space only. In
  // "8:1 42" the major number is 8, the minor 1 and the sequence 42. Major 0 is refused here and
  // by the writer; Linux uses it for file systems without a block device.
  const auto space = colon == std::string::npos ? colon : text.find(' ', colon + 1);
  std::uint64_t major = 0, minor = 0, sequence = 0;
  if (space == std::string::npos || !ParseUnsigned(text.substr(0, colon), &major) ||
      !ParseUnsigned(text.substr(colon + 1, space - colon - 1), &minor) ||
      !ParseUnsigned(text.substr(space + 1), &sequence) || major == 0 || major > 0xffffffffu ||
      minor > 0xffffffffu) {
    return false;
  }
  *attachment = {static_cast<unsigned>(major), static_cast<unsigned>(minor), sequence};
  return true;
}

// "watch-name table-id look": how a run's mount watch saw the mount.
std::string WatchedText(const platform::WatchedMount& w) {
  return w.watch + " " + std::to_string(w.tableId) + " " + std::to_string(w.since);
}

bool ParseWatched(const std::string& text, platform::WatchedMount* watched) {
  const auto a = text.find(' ');
  const auto b = a == std::string::npos ? a : text.find(' ', a + 1);
  std::uint64_t id = 0, since = 0;
  // The table id is limited to 32 bits since unsigned long is no wider than that on some
  // platforms; the look counter may use all 64.
  if (b == std::string::npos || !ParseUnsigned(text.substr(a + 1, b - a - 1), &id) ||
      !ParseUnsigned(text.substr(b + 1), &since) || id > 0xffffffffu) {
    return false;
  }
  platform::WatchedMount w{text.substr(0, a), static_cast<unsigned long>(id), since};
  if (!IsHexId(w.watch)) return false;
  *watched = w;
  return true;
}

// The keys a record holds once at most: a second line of one of them leaves
// open which of the two is meant, so the record is damaged. "stored",
// "editor" and "file" lines may repeat; keys this program does not know are
// passed over, repeated or not.
bool RepeatsSingleKey(const std::vector<std::pair<std::string, std::string>>& lines) {
  // A new key that may appear once belongs in this set too. Otherwise a second line of it would
  // pass, and in ReadPlaintextRecord the later value would quietly replace the earlier one.
  static const std::set<std::string> kSingle = {kEscapedNamesKey, "kind", "encrypted", "label", "plaintext",
                                                "size", "mtime", "digest", "origin", "session",
                                                "filesystem", "mount", "attachment", "watched", "run"};
  std::set<std::string> seen;
  for (const auto& line : lines) {
    if (kSingle.count(line.first) && !seen.insert(line.first).second) return true;
  }
  return false;
}

// A boot id as the kernel writes it: 36 characters, hex digits and dashes.
bool IsBootId(const std::string& text) {
  return text.size() == 36 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
         });
}

// "pid start-ticks boot-id"
bool ParseEditor(const std::string& text, EditorProcess* editor) {
  const auto a = text.find(' ');
  const auto b = a == std::string::npos ? a : text.find(' ', a + 1);
  std::uint64_t pid = 0;
  EditorProcess e;
  // The pid must lie between 1 and 2147483647, the range in which the cast to a signed 32-bit
  // pid_t keeps the number. A pid can be used again by a later process, so the start ticks and
  // boot id are required beside it.
  if (b == std::string::npos || !ParseUnsigned(text.substr(0, a), &pid) || pid == 0 || pid > 0x7fffffff ||
      !ParseUnsigned(text.substr(a + 1, b - a - 1), &e.startTicks) || !IsBootId(text.substr(b + 1))) {
    return false;
  }
  e.pid = static_cast<pid_t>(pid);
  e.bootId = text.substr(b + 1);
  *editor = std::move(e);
  return true;
}

}  // namespace

// Each refusal below returns before WriteRecordText is called, so a record with a field that
// cannot be written leaves the one on disk as it was.
bool WritePlaintextRecord(const std::string& folder, const PlaintextRecord& record) {
  for (const std::string* field : {&record.encryptedPath, &record.displayName, &record.plaintextName}) {
    if (field->empty()) return false;
  }
  if (!record.digest.empty() && !IsDigest(record.digest)) return false;
  // One name with a line break switches escaping on for the whole record. A new field that may
  // hold such characters has to be tested here, passed through name() and added to the keys
  // ReadPlaintextRecord unescapes; with one of the three left out, it would not come back as it
  // was.
  const bool escaped = NeedsEscape(record.encryptedPath) || NeedsEscape(record.displayName) ||
                       NeedsEscape(record.plaintextName) ||
                       (record.location && (NeedsEscape(record.location->fileSystem) ||
                                            NeedsEscape(record.location->pathWithin))) ||
                       (record.reachedThrough && NeedsEscape(record.reachedThrough->mountPoint));
  const auto name = [escaped](const std::string& text) { return escaped ? EscapeName(text) : text; };
  std::string text = escaped ? std::string(kEscapedNamesKey) + "=" + kEscapedNamesValue + "\n" : std::string();
  text += "encrypted=" + name(record.encryptedPath) + "\nlabel=" + name(record.displayName) +
          "\nplaintext=" + name(record.plaintextName) + "\nsize=" + std::to_string(record.size) +
          "\nmtime=" + TimeText(record.mtimeSeconds, record.mtimeNanoseconds) + "\n";
  if (!record.digest.empty()) text += "digest=" + record.digest + "\n";
  if (record.origin.known) {
    // "size seconds.nanoseconds device inode digest"
    const EncryptedVersion& o = record.origin;
    // An origin marked as known needs a full digest, since ParseVersion would reject the line and
    // with it the whole record.
    if (!IsDigest(o.digest)) return false;
    text += "origin=" + std::to_string(o.size) + " " + TimeText(o.mtimeSeconds, o.mtimeNanoseconds) + " " +
            std::to_string(o.device) + " " + std::to_string(o.inode) + " " + o.digest + "\n";
  }
  if (record.emergency) text += "session=emergency\n";
  for (const StoredVersion& v : record.stored) {
    if (!IsDigest(v.digest)) return false;
    text += "stored=" + std::to_string(v.size) + " " + v.digest + "\n";
  }
  if (record.location) {
    const platform::FolderIdentity& l = *record.location;
    if (l.fileSystem.empty() || l.pathWithin.empty() || l.pathWithin[0] != '/') return false;
    // The complete value is escaped, not just the path, because the reader unescapes the complete
    // value before it takes it apart.
    text += "filesystem=" + name(LocationText(l)) + "\n";
  }
  if (record.reachedThrough) {
    // A mount says where on it only with the file's place on its file system.
    const ReachedThrough& m = *record.reachedThrough;
    if (!record.location) return false;
    // The boot id stands between spaces, so a space in it would shift the fields after it. For the
    // data folder's mount none of these fields is written, so they are not checked.
    if (!m.dataFolderMount && (m.mountPoint.empty() || m.mountPoint[0] != '/' ||
                               m.bootId.find_first_of(" \n\r") != std::string::npos)) {
      return false;
    }
    text += "mount=" + name(ReachedThroughText(m)) + "\n";
    if (m.attachment) {
      // Allowed under the same conditions under which ReadPlaintextRecord puts an attachment back:
      // not the data folder's mount, and mount id 0. The same holds for the watch below.
      if (m.dataFolderMount || m.mountId != 0 || m.attachment->major == 0) return false;
      text += "attachment=" + AttachmentText(*m.attachment) + "\n";
    }
    if (m.watched) {
      if (m.dataFolderMount || m.mountId != 0 || !IsHexId(m.watched->watch)) return false;
      text += "watched=" + WatchedText(*m.watched) + "\n";
    }
  }
  if (!record.run.empty()) {
    if (!IsHexId(record.run)) return false;
    text += "run=" + record.run + "\n";
  }
  for (const EditorProcess& e : record.editors) {
    if (e.pid <= 0 || !IsBootId(e.bootId)) return false;
    text += "editor=" + std::to_string(e.pid) + " " + std::to_string(e.startTicks) + " " + e.bootId + "\n";
  }
  return WriteRecordText(folder, text);
}
bool ReadPlaintextRecord(const std::string& folder, PlaintextRecord* record) {
  std::string text;
  std::vector<std::pair<std::string, std::string>> lines;
  if (!ReadRecordText(folder, &text) || !RecordLines(text, &lines) || RepeatsSingleKey(lines)) return false;
  PlaintextRecord r;
  bool haveSize = false, haveTime = false;
  bool escaped = false;
  // Kept aside until all lines are read, because the "mount" line they belong to may come after
  // them.
  std::optional<platform::DiskAttachment> attachment;
  std::optional<platform::WatchedMount> watched;
  // A pass of its own, so that the "names" line counts wherever it stands in the record. Names met
  // before it would otherwise be taken with their escapes still in them.
  for (const auto& [key, value] : lines) {
    if (key != kEscapedNamesKey) continue;
    // A way of writing names this program does not know: they cannot be read.
    if (value != kEscapedNamesValue) return false;
    escaped = true;
  }
  // Each pair is copied here, so a value can be unescaped in place without changing lines.
  for (auto [key, value] : lines) {
    if (key == "kind") return false;  // a drag-out's record
    // Just the values the writer passes through name(); the other keys are written as they are.
    if (escaped && (key == "encrypted" || key == "label" || key == "plaintext" || key == "filesystem" ||
                    key == "mount") &&
        !UnescapeName(value, &value)) {
      return false;
    }
    if (key == "encrypted") {
      r.encryptedPath = value;
    } else if (key == "label") {
      r.displayName = value;
    } else if (key == "plaintext") {
      r.plaintextName = value;
    } else if (key == "size") {
      // A bad size does not stop the loop; haveSize stays false and the check after the loop
      // refuses the record, just as it does when the line is missing.
      haveSize = ParseUnsigned(value, &r.size);
    } else if (key == "mtime") {
      haveTime = ParseTime(value, &r.mtimeSeconds, &r.mtimeNanoseconds);
      if (!haveTime) return false;
    } else if (key == "digest") {
      if (!IsDigest(value)) return false;
      r.digest = value;
    } else if (key == "session") {
      // A mark this program does not know cannot say under which key the
      // plaintext may go back: the record is taken as damaged.
      if (value != "emergency") return false;
      r.emergency = true;
    } else if (key == "origin") {
      if (!ParseVersion(value, &r.origin)) return false;
    } else if (key == "stored") {
      // "size digest"
      const auto space = value.find(' ');
      // The digest is all that follows the first space, so a third field would make IsDigest fail.
      StoredVersion v;
      if (space == std::string::npos || !ParseUnsigned(value.substr(0, space), &v.size)) return false;
      v.digest = value.substr(space + 1);
      if (!IsDigest(v.digest)) return false;
      r.stored.push_back(std::move(v));
    } else if (key == "filesystem") {
      platform::FolderIdentity location;
      if (!ParseLocation(value, &location)) return false;
      r.location = std::move(location);
    } else if (key == "mount") {
      ReachedThrough mount;
      if (!ParseReachedThrough(value, &mount)) return false;
      r.reachedThrough = std::move(mount);
    } else if (key == "attachment") {
      platform::DiskAttachment a;
      if (!ParseAttachment(value, &a)) return false;
      attachment = a;
    } else if (key == "watched") {
      platform::WatchedMount w;
      if (!ParseWatched(value, &w)) return false;
      watched = w;
    } else if (key == "run") {
      if (!IsHexId(value)) return false;
      r.run = value;
    } else if (key == "editor") {
      EditorProcess editor;
      if (!ParseEditor(value, &editor)) return false;
      r.editors.push_back(std::move(editor));
    }
  }
  // Size, time, an absolute encrypted path and an acceptable plaintext name are required; the
  // digest, origin and the rest may be absent. A mount without a "filesystem" line is refused, as
  // it is when writing.
  if (!haveSize || !haveTime || r.encryptedPath.empty() || r.encryptedPath[0] != '/' ||
      !IsPlainStoredName(r.plaintextName) || (r.reachedThrough && !r.location)) {
    return false;
  }
  // An attachment names the disk of a mount the kernel gave no id; beside
  // another mount line (a later version's record) it is passed over.
  if (attachment && r.reachedThrough && !r.reachedThrough->dataFolderMount && r.reachedThrough->mountId == 0) {
    r.reachedThrough->attachment = attachment;
  }
  // So does the watch that saw it.
  if (watched && r.reachedThrough && !r.reachedThrough->dataFolderMount && r.reachedThrough->mountId == 0) {
    r.reachedThrough->watched = watched;
  }
  // A record without a label, or with an empty one, shows the last part of the encrypted path.
  if (r.displayName.empty()) r.displayName = NameOf(r.encryptedPath);
  *record = r;
  return true;
}

bool ReadDragRecord(const std::string& folder, std::vector<DragRecordFile>* files, std::string* run) {
  std::string text;
  std::vector<std::pair<std::string, std::string>> lines;
  if (!ReadRecordText(folder, &text) || !RecordLines(text, &lines) || RepeatsSingleKey(lines)) return false;
  // The kind has to be the very first line, which is where WriteDragRecord puts it. The test for
  // no lines at all must come before the access to lines[0].
  if (lines.empty() || lines[0] != std::pair<std::string, std::string>{"kind", "drag"}) return false;
  std::vector<DragRecordFile> out;
  std::string wrote;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].first == "run") {
      if (!IsHexId(lines[i].second)) return false;
      wrote = lines[i].second;
      continue;
    }
    // Unlike in a plaintext record, an unknown key makes the whole drag record invalid.
    if (lines[i].first != "file") return false;
    // "size seconds.nanoseconds digest relative/path"
    const std::string& v = lines[i].second;
    // Only the first three spaces separate, so the path may hold spaces: "3 10.5", a digest and "a
    // b.txt" give size 3, 10 seconds and 5 nanoseconds, and the path "a b.txt".
    const auto a = v.find(' ');
    const auto b = a == std::string::npos ? a : v.find(' ', a + 1);
    const auto c = b == std::string::npos ? b : v.find(' ', b + 1);
    if (c == std::string::npos) return false;
    DragRecordFile f;
    f.relativePath = v.substr(c + 1);
    f.state.digest = v.substr(b + 1, c - b - 1);
    if (!ParseUnsigned(v.substr(0, a), &f.state.size) ||
        !ParseTime(v.substr(a + 1, b - a - 1), &f.state.mtimeSeconds, &f.state.mtimeNanoseconds) ||
        !IsDigest(f.state.digest) || f.relativePath.empty() || f.relativePath[0] == '/' ||
        f.relativePath.find("..") != std::string::npos) {
      return false;
    }
    out.push_back(std::move(f));
  }
  *files = std::move(out);
  // The caller may pass null if it does not need the run. A record without a "run" line gives an
  // empty string.
  if (run) *run = wrote;
  return true;
}


bool WriteDragRecord(const std::string& folder, const std::vector<DragRecordFile>& files, const std::string& run) {
  std::string text = "kind=drag\n";
  if (!run.empty()) {
    if (!IsHexId(run)) return false;
    text += "run=" + run + "\n";
  }
  for (const DragRecordFile& f : files) {
    const std::string& relative = f.relativePath;
    // Drag records have no escaping, so a line break in a path would split its line in two; such a
    // path is refused, and with it the whole record.
    if (relative.empty() || relative[0] == '/' || relative.find('\n') != std::string::npos ||
        !IsDigest(f.state.digest)) {
      return false;
    }
    text += "file=" + std::to_string(f.state.size) + " " + TimeText(f.state.mtimeSeconds, f.state.mtimeNanoseconds) +
            " " + f.state.digest + " " + relative + "\n";
  }
  return WriteRecordText(folder, text);
}

}  // namespace filemanager
