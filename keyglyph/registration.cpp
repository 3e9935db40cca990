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

using platform::ui::MbIcon;

namespace {

// The record file as it was before this registration, to put back when the
// screen copy cannot follow the new record.
struct PreviousRecord {
  std::optional<std::vector<std::uint8_t>> bytes;  // none: there was no record
  bool readable = true;
};

PreviousRecord KeepPreviousRecord(const std::string& userName) {
  PreviousRecord previous;
  std::vector<std::uint8_t> buffer(record_format::kMaxRecordFileSize);
  std::size_t size = buffer.size();
  const int rc = ReadRecordFile(userName, buffer.data(), &size);
  if (rc == kRecordFileOk) {
    buffer.resize(size);
    previous.bytes = std::move(buffer);
  } else if (rc != kRecordFileMissing) {
    previous.readable = false;
  }
  return previous;
}

void RestorePreviousRecord(const std::string& userName, const PreviousRecord& previous) {
  if (!previous.readable) return;
  if (previous.bytes) {
    WriteRecordFile(userName, previous.bytes->data(), previous.bytes->size());
  } else {
    std::error_code ec;
    std::filesystem::remove(RecordStore().Folder() + "/" + userName, ec);
  }
}

// The registered screen's checksum and normalised time, as the record stores them.
bool TakeScreenChecksumAndTime(RecordSettings& settings) {
  const std::string screen = ListedScreenFilePath(settings.screenName);
  if (screen.empty()) return false;
  const int checksum = FileChecksum16(screen);
  std::int64_t time = 0;
  if (checksum < 0 || !NormalizeScreenFileTime(screen, &time)) return false;
  const std::string text = ScreenTimeText(time);
  if (text.empty()) return false;
  settings.screenChecksum = checksum;
  settings.screenTime = AsciiToUtf16(text);
  return true;
}

// A failed save: the previous registration (if any) comes back into the state.
KgResult AfterFailedSave(KgDialogHost& host, KgResult saved) {
  KeyGlyphState& s = KgState();
  const std::u16string userName = s.userName;
  if (LoadUserRecord(userName) != KG_OK) {
    ShowKgMessage(host.Window(), IDS_KG_DATA_FAILED_RETRY, 0, MbIcon::Error);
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
  if (!TakeScreenChecksumAndTime(settings)) {
    ShowKgMessage(host.Window(), IDS_KG_DATA_FAILED_DISK, 0, MbIcon::Error);
    return KG_CLOSED;
  }

  const std::string userName = Utf16ToUtf8(s.userName);
  const PreviousRecord previous = KeepPreviousRecord(userName);
  const KgResult saved = SaveKeyGlyphState(1);
  if (saved != KG_OK) return AfterFailedSave(host, saved);

  // The new record stands: now the screen copy follows it.
  const int checksum = settings.screenChecksum;
  const std::u16string time = settings.screenTime;
  if (!PreserveRegisteredScreen()) {
    RestorePreviousRecord(userName, previous);
    ShowKgMessage(host.Window(), IDS_KG_DATA_FAILED_DISK, 0, MbIcon::Error);
    return KG_CLOSED;
  }
  // The screen changed between the two looks: the record takes what the copy holds.
  if ((settings.screenChecksum != checksum || settings.screenTime != time) &&
      SaveKeyGlyphState(1) != KG_OK) {
    RestorePreviousRecord(userName, previous);
    ShowKgMessage(host.Window(), IDS_KG_SAVE_FAILED, 0, MbIcon::Error);
    return KG_CLOSED;
  }
  RemoveStaleScreenCopies();
  return KG_REGISTERED;
}
