#include "keyglyph/registration.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "keyglyph/digests.h"
#include "keyglyph/messages.h"
#include "keyglyph/screens.h"
#include "keyglyph/secret.h"
#include "keyglyph/state.h"
#include "keyglyph/text16.h"
#include "platform/sys/attributes.h"
#include "platform/sys/file.h"

using platform::ui::MbIcon;

namespace {

// The registered screen's copy as it was before this registration, to put back
// when a re-registration on the same screen cannot save its record.
struct PreviousCopy {
  std::string path;
  std::optional<std::vector<std::uint8_t>> bytes;  // none: there was no copy
  std::int64_t seconds = 0;
  long nanoseconds = 0;
};

PreviousCopy KeepPreviousCopy(const std::string& path) {
  PreviousCopy previous;
  previous.path = path;
  platform::File file;
  if (!platform::OpenRegularFileForReading(path, &file)) return previous;
  const long long length = file.Length();
  if (length < 0 || static_cast<std::uint64_t>(length) > screens::kMaxScreenFileBytes) return previous;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != length) return previous;
  if (!platform::GetModificationTime(path, &previous.seconds, &previous.nanoseconds)) return previous;
  previous.bytes = std::move(bytes);
  return previous;
}

// Puts the previous copy back (its bytes, time and attributes).
void RestorePreviousCopy(const PreviousCopy& previous) {
  if (!previous.bytes) return;
  platform::SetFileAttributes(previous.path, 0);
  if (platform::ReplaceFileContents(previous.path, previous.bytes->data(), previous.bytes->size(), 0644)) {
    platform::SetModificationTime(previous.path, previous.seconds, previous.nanoseconds);
  }
  platform::SetFileAttributes(previous.path, platform::kAttrHidden | platform::kAttrSystem);
  platform::SetFileAttributes(previous.path,
                              platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem);
}

// A failed save: the previous registration (if any) comes back into the state.
KgResult AfterFailedSave(KgDialogHost& host, KgResult saved) {
  KeyGlyphState& s = KgState();
  const std::u16string userName = s.userName;
  if (LoadUserRecord(userName) != KG_OK) {
    // No registration to go back to: the copy just made goes too.
    ShowKgMessage(host.Window(), IDS_KG_DATA_FAILED_RETRY, 0, MbIcon::Error);
    const std::string copy = ScreenCopyPath(Utf16ToUtf8(s.settings.screenName));
    platform::SetFileAttributes(copy, 0);
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    return KG_CLOSED;
  }
  ApplyUserRecord(LoadedUserRecord());
  s.userName = userName;
  if (saved == KG_BAD_DATA || saved == KG_SAVE_FAILED)
    ShowKgMessage(host.Window(), IDS_KG_SAVE_FAILED, 0, MbIcon::Error);
  else
    ShowKgMessage(host.Window(), IDS_KG_UNKNOWN_ERROR, 0, MbIcon::Error);
  RemoveStaleScreenCopies();
  return KG_CLOSED;
}

}  // namespace

KgResult FinishRegistration(KgDialogHost& host) {
  KeyGlyphState& s = KgState();
  RecordSettings& settings = s.settings;
  settings.hashed = 1;
  settings.symbolByteTable.fill(0);  // a registration makes a new table
  const int n = static_cast<int>(s.registeredSymbols.size() / 3);
  settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, GetOmissionAllowance(n));
  SetRegistrationTime();

  // Without a record secret the registration would lock the caller's files away.
  if (CreateRecordSecret() != 0) {
    ShowKgMessage(host.Window(), IDS_KG_UNKNOWN_ERROR, 0, MbIcon::Error);
    return KG_CLOSED;
  }
  // The new screen copy is written first, then the record that refers to it;
  // copies of other screens go last. Cut off at any point, the record on disk
  // always has its copy beside it.
  const PreviousCopy previousCopy = KeepPreviousCopy(ScreenCopyPath(Utf16ToUtf8(settings.screenName)));
  if (!PreserveRegisteredScreen()) {
    ShowKgMessage(host.Window(), IDS_KG_DATA_FAILED_DISK, 0, MbIcon::Error);
    return KG_CLOSED;
  }
  const KgResult saved = SaveKeyGlyphState(1);
  if (saved != KG_OK) {
    RestorePreviousCopy(previousCopy);
    return AfterFailedSave(host, saved);
  }
  RemoveStaleScreenCopies();
  return KG_REGISTERED;
}
