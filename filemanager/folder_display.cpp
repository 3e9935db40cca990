/*
 * Turns a folder path into the rows of a list and removes selected encrypted files. The path
 * helpers work on text alone, except that FolderToShow asks the file system whether the folder
 * exists. Listing reads the entries once, sorts them, then picks folders and afterwards files,
 * trying the key on the header of each remaining candidate. The ".." row it builds carries an
 * unresolved path, which FolderToShow later turns into a real folder. No state is kept between
 * calls.
 */
#include "filemanager/folder_display.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include <sys/stat.h>

#include "filemanager/encrypted_file.h"
#include "filemanager/questions.h"
#include "platform/sys/attributes.h"
#include "platform/sys/directory.h"

namespace filemanager {
namespace {

constexpr unsigned kHiddenOrSystem = platform::kAttrHidden | platform::kAttrSystem;

// The length test must come first: the sizes are unsigned, so the subtraction would wrap for a
// string shorter than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsShownEntry(const platform::DirEntry& e) { return (e.attributes & kHiddenOrSystem) == 0; }

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool IsTopFolder(const std::string& path) { return path == "/"; }

std::string ParentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || IsTopFolder(path)) return path;
  // For "/a" the last slash is at 0, and cutting there would leave an empty path instead of the
  // top folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ResolveParentRow(const std::string& path) {
  if (path != ".." && !EndsWith(path, "/..")) return path;
  // Both forms need their own answer, because removing three characters leaves nothing of "/.."
  // and ".." has only two.
  if (path == "/.." || path == "..") return "/";
  return ParentFolder(path.substr(0, path.size() - 3));
}

std::string FolderToShow(const std::string& requested, bool* fellBack) {
  if (fellBack) *fellBack = false;
  // This comes before stat, which would succeed on "/a/b/.." and hand the path back unresolved.
  if (requested == ".." || EndsWith(requested, "/..")) return ResolveParentRow(requested);
  struct stat st;
  if (::stat(requested.c_str(), &st) == 0) return requested;
  if (fellBack) *fellBack = true;
  return ParentFolder(requested);
}

std::string PlainNameOfLabel(const std::string& label) {
  const std::string ext = tvo::kExtension;
  if (label.size() > ext.size() && EndsWith(label, ext)) return label.substr(0, label.size() - ext.size());
  return label;
}

bool IsReplaceTemporaryName(const std::string& name) {
  constexpr std::size_t kDigits = 12;
  const std::string tail = ".tmp";
  // "." + at least one character + "." + digits + ".tmp"
  if (name.size() < 1 + 1 + 1 + kDigits + tail.size() || name[0] != '.' || !EndsWith(name, tail)) return false;
  // For the shortest match, 19 characters, this is 19 - 4 - 12 = 3, so the dot before the digits
  // is at index 2. The length test above keeps the subtraction from wrapping.
  const std::size_t digitsAt = name.size() - tail.size() - kDigits;
  if (name[digitsAt - 1] != '.') return false;
  for (std::size_t i = digitsAt; i < digitsAt + kDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<FolderRow> ListFolderRows(const std::string& folder, const unsigned char* key,
                                      const std::function<void()>& progress) {
  std::vector<FolderRow> rows;
  if (!IsTopFolder(folder)) rows.push_back(FolderRow{ROW_FOLDER, JoinPath(folder, ".."), ".."});

  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(folder, &entries, progress)) return rows;
  if (progress) progress();
  // By name, without regard to the case of ASCII letters (ties by bytes), so
  // that a name is where the user looks for it. Each name is folded once, not
  // at every comparison.
  {
    // The entry pointers lead into entries, which must therefore not grow or be reordered until
    // the sorted copy has been filled.
    struct Keyed {
      std::string folded;
      platform::DirEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) {
      std::string folded = e.name;
      for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      }
      keyed.push_back(Keyed{std::move(folded), &e});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      const int by = a.folded.compare(b.folded);
      return by != 0 ? by < 0 : a.entry->name < b.entry->name;
    });
    std::vector<platform::DirEntry> sorted;
    sorted.reserve(entries.size());
    for (auto& k : keyed) sorted.push_back(std::move(*k.entry));
    entries.swap(sorted);
  }

  // Two passes over the sorted entries put folders ahead of files while each group keeps its
  // order.
  for (const auto& e : entries) {
    if (e.is_folder && IsShownEntry(e)) rows.push_back(FolderRow{ROW_FOLDER, JoinPath(folder, e.name), e.name});
  }
  constexpr std::size_t kProbesPerProgress = 64;
  std::size_t probed = 0;
  for (const auto& e : entries) {
    // Only regular files are opened: a pipe, device or socket could block the
    // read, and a link could lead anywhere.
    if (!e.is_regular || !IsShownEntry(e) || IsReplaceTemporaryName(e.name)) continue;
    if (e.size < tvo::kMinHeaderFileSize) continue;
    const std::string path = JoinPath(folder, e.name);
    if (ReadEncryptedHeader(path, key, nullptr)) rows.push_back(FolderRow{ROW_ENCRYPTED_FILE, path, e.name});
    // Counts only files whose header was tried, matching or not; skipped entries do not advance
    // it.
    if (progress && ++probed % kProbesPerProgress == 0) progress();
  }
  return rows;
}

std::string ShortLabel(const std::string& label, std::size_t maxChars) {
  // Character starts of the UTF-8 text.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if ((static_cast<unsigned char>(label[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  // A limit of 2 would make the tail 0 and index one past the end of starts, so limits below 3
  // return the label uncut.
  if (starts.size() <= maxChars || maxChars < 3) return label;
  // With 28, the tail is 27 * 3 / 5 = 16 and the head 11 characters, which with the ellipsis makes
  // 28.
  const std::size_t tail = (maxChars - 1) * 3 / 5;
  const std::size_t head = maxChars - 1 - tail;
  return label.substr(0, starts[head]) + "\u2026" + label.substr(starts[starts.size() - tail]);
}

std::vector<int> DeleteEncryptedFiles(const std::vector<FolderRow>& rows, const DeleteQuestion& ask) {
  std::vector<int> deleted;
  bool deleteAll = false;
  // Going backwards yields descending indices, so a caller can erase rows in the returned order
  // without shifting those still to come.
  for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
    const FolderRow& row = rows[static_cast<size_t>(i)];
    if (!row.IsFile()) continue;
    unsigned attributes = 0;
    const bool known = platform::GetFileAttributes(row.path, &attributes);
    if (!known || (attributes & platform::kAttrReadOnly)) {
      if (!deleteAll) {
        const int answer = ask(row.text);
        if (answer == CONFIRM_NO) continue;
        if (answer == CONFIRM_ALL) {
          deleteAll = true;
        } else if (answer != CONFIRM_YES) {
          // Files deleted before this point stay deleted and are still reported.
          break;
        }
      }
      platform::SetFileAttributes(row.path, 0);
    }
    // unlink never removes a folder, so a row whose path became a folder stays.
    if (::unlink(row.path.c_str()) == 0) deleted.push_back(i);
  }
  return deleted;
}

}  // namespace filemanager
