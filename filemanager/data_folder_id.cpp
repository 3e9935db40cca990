/*
 * Reads, checks and rewrites the small text file that holds a data folder's identity and its runs.
 * A start reads and parses the file, or draws a new id when there is none, then appends a freshly
 * drawn run and writes the whole text anew. The caller's id and run are set only on success, so a
 * refused or unwritten file leaves them as they were.
 */
#include "filemanager/data_folder_id.h"

#include <algorithm>
#include <cerrno>

#include "platform/sys/file.h"
#include "platform/sys/random.h"

namespace filemanager {
namespace {

constexpr std::size_t kIdDigits = 32;
// "run=" + the digits + "\n" per run, and the id line: a file larger than
// this is not one of ours.
constexpr std::size_t kMaxIdFileBytes = (kMaxDataFolderRuns + 1) * (4 + kIdDigits + 1);

std::string IdFilePath(const std::string& dataFolder) {
  // The root folder already ends in its slash, so "/" gives "/.selvane-id" and not a doubled
  // slash.
  return (dataFolder == "/" ? std::string() : dataFolder) + "/" + kDataFolderIdName;
}

bool ParseIdFile(const std::string& text, DataFolderId* id) {
  DataFolderId parsed;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Each line must end in a newline, the last one too, so a file cut off in mid-line is refused
    // even when the digits before the cut are complete.
    if (end == std::string::npos) return false;  // cut short
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string key = first ? "id=" : "run=";
    if (line.compare(0, key.size(), key) != 0 || !IsHexId(line.substr(key.size()))) return false;
    (first ? parsed.id : parsed.runs.emplace_back()) = line.substr(key.size());
    first = false;
  }
  // Only an empty text gets here without an id, since the first line must be the id line.
  if (parsed.id.empty()) return false;
  *id = std::move(parsed);
  return true;
}

std::string IdFileText(const DataFolderId& id) {
  std::string text = "id=" + id.id + "\n";
  for (const std::string& run : id.runs) text += "run=" + run + "\n";
  return text;
}

}  // namespace

std::string RandomHexId() {
  unsigned char bytes[kIdDigits / 2];
  if (!platform::OsRandomBytes(bytes, sizeof bytes)) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xAF becomes "af", so 16 bytes give 32 digits.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

bool IsHexId(const std::string& text) {
  return text.size() == kIdDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

IdFile ReadDataFolderId(const std::string& dataFolder, DataFolderId* id) {
  platform::File file;
  if (!file.Open(IdFilePath(dataFolder), platform::File::kRead | platform::File::kRegularOnly |
                                            platform::File::kNoFollow)) {
    // Only ENOENT counts as missing; with another error a file may exist, and the caller must not
    // draw a new identity for it.
    return file.error().error == ENOENT ? IdFile::kMissing : IdFile::kUnreadable;
  }
  const long long length = file.Length();
  // Checked before the buffer is sized from it; a full file of 4096 runs has 36 + 4096 * 37 =
  // 151588 bytes, within the limit of 151589.
  if (length < 0 || static_cast<std::size_t>(length) > kMaxIdFileBytes) return IdFile::kUnreadable;
  std::string text(static_cast<std::size_t>(length), '\0');
  if (file.Read(text.data(), text.size()) != length) return IdFile::kUnreadable;
  return ParseIdFile(text, id) ? IdFile::kRead : IdFile::kUnreadable;
}

RunStart StartDataFolderRun(const std::string& dataFolder, DataFolderId* id, std::string* run) {
  DataFolderId now;
  const IdFile found = ReadDataFolderId(dataFolder, &now);
  if (found == IdFile::kUnreadable) return RunStart::kUnreadable;
  if (found == IdFile::kMissing) now.id = RandomHexId();
  // Taken before the new run is added, so that reuse never hands out a run that was not written.
  const DataFolderId before = now;
  // What a stick that takes no writes still has: the identity as it is, and
  // its last run.
  const auto reuse = [&] {
    if (found != IdFile::kRead || before.runs.empty()) return RunStart::kNotWritten;
    *id = before;
    *run = before.runs.back();
    return RunStart::kReused;
  };
  const std::string drawn = RandomHexId();
  if (now.id.empty() || drawn.empty()) return RunStart::kNotWritten;
  now.runs.push_back(drawn);
  if (now.runs.size() > kMaxDataFolderRuns) {
    // Keeps the tail of the list: with 4097 runs the first goes, and the run just drawn stays
    // last.
    now.runs.erase(now.runs.begin(), now.runs.end() - static_cast<long>(kMaxDataFolderRuns));
  }
  const std::string text = IdFileText(now);
  platform::ReplacingFile out(IdFilePath(dataFolder), 0600);
  if (!out.Open() || !out.file().Write(text.data(), text.size())) return reuse();
  // A new identity never replaces anything that appeared at its name since.
  if (!(found == IdFile::kMissing ? out.CommitNew() : out.Commit())) return reuse();
  *id = std::move(now);
  *run = drawn;
  return RunStart::kStarted;
}

}  // namespace filemanager
