#include "keyglyph/screens.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "keyglyph/grid.h"
#include "keyglyph/messages.h"
#include "keyglyph/state.h"
#include "keyglyph/text16.h"
#include "platform/sys/attributes.h"
#include "platform/sys/file.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::MbButtons;
using platform::ui::MbIcon;

// The engine's loaded screen: the file's bytes and the parse over them.
struct LoadedScreen {
  std::vector<std::uint8_t> bytes;
  ScreenImage image;
  bool loaded = false;
  ScreenFileStatus lastStatus = ScreenFileStatus::kOk;
};

LoadedScreen& Loaded() {
  static LoadedScreen screen;
  return screen;
}

// Accumulates Checksum16 over bytes given in pieces.
class Checksum16Sum {
 public:
  void Add(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = data[i];
      if (count_ % 2 == 1) sum_ += static_cast<std::uint32_t>(last_) * 256u + b;
      beforeLast_ = last_;
      last_ = b;
      ++count_;
    }
  }
  int Result() const {
    std::uint32_t sum = sum_;
    // An odd last byte is the high byte of a final word whose low byte is the
    // byte before it.
    if (count_ % 2 == 1) sum += static_cast<std::uint32_t>(last_) * 256u + (count_ > 1 ? beforeLast_ : 0u);
    return static_cast<int>(~(sum + (sum >> 16)) & 0xffffu);
  }

 private:
  std::uint32_t sum_ = 0;
  std::uint64_t count_ = 0;
  std::uint8_t last_ = 0;
  std::uint8_t beforeLast_ = 0;
};

// The file name without its last extension.
std::string TitleOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// "NNN" in place of the first "%d" of a text from the string table.
std::string WithNumber(std::string text, int n) {
  const auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

// Screen files are opened only when they are regular files, so that a pipe, a
// device or a link to one in the screens folder never blocks or reads forever.
bool OpenScreenFile(const std::string& path, platform::File* file) {
  return platform::OpenRegularFileForReading(path, file);
}

// The whole of a screen file, refusing one larger than the limit.
bool ReadScreenBytes(platform::File& file, std::vector<std::uint8_t>* bytes) {
  const long long length = file.Length();
  if (length < 0 || static_cast<std::uint64_t>(length) > screens::kMaxScreenFileBytes) return false;
  bytes->assign(static_cast<std::size_t>(length), 0);
  return file.Read(bytes->data(), bytes->size()) == length;
}

// Seconds from a fixed day of a time text "%04d%02d%02d%02d%02d%02d" read as a
// calendar time (no zone); false for a text that is not 14 digits of a date.
bool CalendarSeconds(std::u16string_view text, std::int64_t* out) {
  if (text.size() != 14) return false;
  int v[14];
  for (std::size_t i = 0; i < 14; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v[i] = text[i] - u'0';
  }
  const int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  const int month = v[4] * 10 + v[5], day = v[6] * 10 + v[7];
  const int hour = v[8] * 10 + v[9], minute = v[10] * 10 + v[11], second = v[12] * 10 + v[13];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  // Days from the civil date (proleptic Gregorian calendar).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe;
  *out = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// The stored time is local time: after a change of time zone (or of summer
// time) it differs from the file's by whole quarter hours, at most 26 hours
// (UTC-12 to UTC+14). Any other difference is a changed file.
bool OnlyTheZoneDiffers(std::u16string_view fileTime, std::u16string_view storedTime) {
  std::int64_t a = 0, b = 0;
  if (!CalendarSeconds(fileTime, &a) || !CalendarSeconds(storedTime, &b)) return false;
  const std::int64_t d = a > b ? a - b : b - a;
  return d % (15 * 60) == 0 && d <= 26 * 3600;
}

KgResult Refuse(wxWindow* owner, int textId, KgResult code, bool topmost = false) {
  ShowKgMessage(owner, textId, 0, MbIcon::Warning, MbButtons::Ok, topmost);
  return code;
}

}  // namespace

std::string ScreensFolder() {
  std::string base = BaseFolder();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + screens::kFolderName + "/";
}

std::string ScreenFilePattern() { return ScreensFolder() + "*" + screens::kScreenExtension; }
std::string ScreenCopyPattern() { return ScreensFolder() + "*" + screens::kCopyExtension; }

std::string ScreenFilePath(std::string_view title) {
  return ScreensFolder() + std::string(title) + screens::kScreenExtension;
}

std::string ScreenCopyPath(std::string_view title) {
  return ScreensFolder() + std::string(title) + screens::kCopyExtension;
}

int ListSymbolScreens(const std::string& pattern, bool screenFilesOnly) {
  KeyGlyphState& st = KgState();
  st.screenCount = 0;
  const auto slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string glob = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  bool matched = false;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // Every name that fits the pattern, by name; for a person's choice only
  // the screen files among them: a pipe, a device, a dangling link or a link
  // loop is never offered, nor made the first (preselected) entry.
  std::vector<std::pair<std::string, std::string>> found;  // title, file name
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    std::error_code dec;
    if (it->is_directory(dec)) continue;
    matched = true;
    struct stat target;
    if (screenFilesOnly && (::stat(it->path().c_str(), &target) != 0 || !S_ISREG(target.st_mode))) continue;
    const std::string title = TitleOf(name);
    if (!screen_rules::TitleAccepted(title)) continue;
    found.emplace_back(title, name);
  }
  // By title, as the editor lists them ("Birds" before "Birds-2024", which
  // the file names would put the other way round); the file name settles a tie.
  std::sort(found.begin(), found.end());
  for (const auto& [title, name] : found) {
    if (static_cast<std::size_t>(st.screenCount) >= kMaxScreenList) break;
    const auto i = static_cast<std::size_t>(st.screenCount);
    st.screenTitles[i] = title;
    st.screenFileNames[i] = name;
    ++st.screenCount;
  }
  return matched ? 1 : 0;
}

std::string ListedScreenFilePath(std::u16string_view title) {
  ListSymbolScreens(ScreenFilePattern(), true);
  const int index = FindScreenByName(title);
  if (index < 0) return {};
  return ScreensFolder() + KgState().screenFileNames[static_cast<std::size_t>(index)];
}

int FindScreenByName(std::u16string_view title) {
  const KeyGlyphState& st = KgState();
  const std::string wanted = Utf16ToUtf8(title);
  for (int i = 0; i < st.screenCount; ++i) {
    if (st.screenTitles[static_cast<std::size_t>(i)] == wanted) return i;
  }
  return -1;
}

int LoadSymbolScreen(const std::string& path) {
  platform::File file;
  if (!OpenScreenFile(path, &file)) {
    ShowKgMessage(nullptr, IDS_KG_BITMAP_LOAD_FAILED, 0, MbIcon::Error);
    return 0;
  }
  LoadedScreen& screen = Loaded();
  ReleaseLoadedScreen();
  std::vector<std::uint8_t> bytes;
  if (!ReadScreenBytes(file, &bytes)) return 0;

  ScreenImage image;
  screen.lastStatus = ParseScreenFile(bytes.data(), bytes.size(), &image);
  if (screen.lastStatus != ScreenFileStatus::kOk) return 0;
  // The parse points into the bytes; moving the vector keeps its buffer.
  screen.bytes = std::move(bytes);
  screen.image = image;
  screen.loaded = true;
  KgState().screenSymbolCount = image.symbolCount;
  return 1;
}

ScreenFileStatus LastScreenLoadStatus() { return Loaded().lastStatus; }

bool GetLoadedScreenSymbol(int i, std::uint8_t* rgb) {
  const LoadedScreen& screen = Loaded();
  return screen.loaded && CopyScreenSymbol(screen.image, i, rgb);
}

int LoadedScreenSymbolCount() {
  const LoadedScreen& screen = Loaded();
  return screen.loaded ? screen.image.symbolCount : 0;
}

void ReleaseLoadedScreen() {
  LoadedScreen& screen = Loaded();
  screen.bytes = {};
  screen.image = ScreenImage{};
  screen.loaded = false;
  screen.lastStatus = ScreenFileStatus::kOk;
}

int FileTimeStamp(const std::string& path, std::u16string* out) {
  if (out == nullptr) return 0;
  out->clear();
  platform::File file;
  if (!OpenScreenFile(path, &file)) return 0;
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return 0;
  const std::string text = ScreenTimeText(static_cast<std::int64_t>(st.st_mtim.tv_sec));
  if (text.empty()) return 0;
  *out = AsciiToUtf16(text);
  return 1;
}

int Checksum16(const std::uint8_t* data, std::size_t n) {
  Checksum16Sum sum;
  if (data != nullptr) sum.Add(data, n);
  return sum.Result();
}

int FileChecksum16(const std::string& path) {
  platform::File file;
  if (!OpenScreenFile(path, &file)) return -1;
  Checksum16Sum sum;
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    const long long got = file.Read(chunk.data(), chunk.size());
    if (got < 0) return -1;
    if (got == 0) break;
    sum.Add(chunk.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  return sum.Result();
}

int PreserveRegisteredScreen(std::u16string* normalizedTime) {
  KeyGlyphState& st = KgState();
  const std::string title = Utf16ToUtf8(st.settings.screenName);
  const std::string screen = ListedScreenFilePath(st.settings.screenName);
  const std::string copy = ScreenCopyPath(title);
  if (screen.empty()) return 0;

  // The checksum and the copy come from the same bytes.
  std::vector<std::uint8_t> bytes;
  {
    platform::File file;
    if (!OpenScreenFile(screen, &file) || !ReadScreenBytes(file, &bytes)) return 0;
  }
  st.settings.screenChecksum = Checksum16(bytes.data(), bytes.size());

  std::int64_t time = 0;
  if (!NormalizeScreenFileTime(screen, &time)) return 0;
  const std::u16string stamp = AsciiToUtf16(ScreenTimeText(time));

  // Written under a temporary name and renamed over the old copy, which a
  // rename replaces even when it is read-only; a failure leaves it whole.
  if (!platform::ReplaceFileContents(copy, bytes.data(), bytes.size(), 0644)) return 0;
  if (!platform::SetModificationTime(copy, time, 0)) return 0;
  // Hidden and system first, while the copy is still writable, then read-only.
  platform::SetFileAttributes(copy, platform::kAttrHidden | platform::kAttrSystem);
  platform::SetFileAttributes(copy, platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem);

  st.settings.screenTime = stamp;
  if (normalizedTime) *normalizedTime = stamp;
  return 1;
}

void RemoveStaleScreenCopies() {
  KeyGlyphState& st = KgState();
  st.mode = KG_MODE_VERIFY;
  ListSymbolScreens(ScreenCopyPattern());
  const std::string keep = Utf16ToUtf8(st.settings.screenName);
  const std::string folder = ScreensFolder();
  for (int i = 0; i < st.screenCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (st.screenTitles[at] == keep) continue;
    const std::string path = folder + st.screenFileNames[at];
    platform::SetFileAttributes(path, 0);
    std::error_code ec;
    fs::remove(path, ec);
  }
}

int MinimumScreenSymbols(int gridSize) { return screen_rules::MinimumSymbols(gridSize); }

bool CheckScreenSymbolCount(wxWindow* owner, int gridSize) {
  const int count = KgState().screenSymbolCount;
  const int needed = MinimumScreenSymbols(gridSize);
  if (count >= needed) return true;
  // The refusal says what would be accepted: how many symbols the chosen grid
  // needs, and the two ways to get there.
  const int side = GridCells(gridSize);
  const std::string how = WithNumber(WithNumber(WithNumber(KgString(IDS_KG_SYMBOLS_NEEDED), side), side), needed);
  ShowKgMessageText(owner, WithNumber(KgString(IDS_KG_TOO_FEW_SYMBOLS), count) + "\n" + how, 0, MbIcon::Warning);
  return false;
}

KgResult CheckRegisteredScreen(wxWindow* owner, std::string* listedPath) {
  KeyGlyphState& st = KgState();
  const bool verifying = st.mode == KG_MODE_VERIFY;
  ListSymbolScreens(verifying ? ScreenCopyPattern() : ScreenFilePattern(), !verifying);
  if (st.screenCount == 0) return Refuse(owner, IDS_KG_NO_SCREENS, KG_NO_SCREEN, true);

  const int index = FindScreenByName(st.settings.screenName);
  if (index < 0) return Refuse(owner, IDS_KG_SCREEN_NOT_FOUND, KG_NO_SCREEN);
  const std::string path = ScreensFolder() + st.screenFileNames[static_cast<std::size_t>(index)];

  std::u16string stamp;
  if (!FileTimeStamp(path, &stamp)) return Refuse(owner, IDS_KG_SCREEN_NAME_ALTERED, KG_SCREEN_ALTERED);
  // In verification a time that only moved with the time zone is accepted; the
  // checksum below must then match.
  if (stamp.substr(0, 30) != st.settings.screenTime.substr(0, 30) &&
      !(verifying && OnlyTheZoneDiffers(stamp, st.settings.screenTime))) {
    return Refuse(owner, IDS_KG_SCREEN_ALTERED, KG_SCREEN_ALTERED);
  }

  if (verifying) {
    if (st.settings.screenChecksum == -1) return Refuse(owner, IDS_KG_ILLEGITIMATE, KG_LOCKED_OUT);
    const int sum = FileChecksum16(path);
    if (sum == -1) return Refuse(owner, IDS_KG_SCREEN_NAME_ALTERED, KG_SCREEN_ALTERED);
    if (sum != st.settings.screenChecksum) return Refuse(owner, IDS_KG_SCREEN_ALTERED, KG_SCREEN_ALTERED);
  }
  if (listedPath) *listedPath = path;
  return KG_OK;
}

KgResult OpenRegisteredScreen(wxWindow* owner) {
  std::string path;
  const KgResult r = CheckRegisteredScreen(owner, &path);
  if (r != KG_OK) return r;
  if (!LoadSymbolScreen(path)) return Refuse(owner, IDS_KG_SYMBOL_FAILED, KG_BAD_DATA);
  return KG_OK;
}
