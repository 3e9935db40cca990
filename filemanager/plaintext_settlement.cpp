#include "filemanager/plaintext_settlement.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace filemanager {

StartSettle StartSettleAfter(KgResult result) {
  if (result == KG_OK) return StartSettle::kAsk;
  if (result == KG_REGISTERED) return StartSettle::kKeepChanged;
  return StartSettle::kNone;
}

StartSettled SettleStartedSession(PlaintextLedger& ledger, StartSettle mode,
                                  const std::function<bool(const LedgerEntry&)>& askEncryptBack) {
  StartSettled result;
  if (mode == StartSettle::kNone || ledger.emergencySession()) return result;
  const auto ask = [&](const LedgerEntry& entry) {
    if (mode != StartSettle::kAsk || !askEncryptBack) return ChangedAnswer::kKeep;
    // No keeps, as the replace question's No does: the changed copy may be
    // the only readable copy of the file's content.
    return askEncryptBack(entry) ? ChangedAnswer::kEncryptBack : ChangedAnswer::kKeep;
  };
  result.leftInLegacyFolder = ledger.AdoptLegacy();
  StartSettlement settled = SettleAtStart(ledger, ask);
  result.toEncryptBack = std::move(settled.toEncryptBack);
  result.otherDataFolder = settled.otherDataFolder.size();
  // Everything that stays is named: the person may need it.
  for (const LedgerEntry& e : settled.kept) {
    for (UnsavedFile& f : FilesToName(e)) result.named.push_back(std::move(f));
    // A plaintext a program still holds is named too: it stays as plaintext.
    if (e.verdict == Verdict::kHeldOpen && e.hasRecord && !e.changed && e.kind == FolderKind::kOpened) {
      result.named.push_back({e.record.displayName, e.record.encryptedPath, e.path + "/" + e.record.plaintextName,
                              KeptReason::kHeldOpen});
    }
    // One whose editor runs is watched by this session until it has ended:
    // then it goes back or goes, as if opened here. Not a decoy plaintext
    // (never sent back under the real key), and not one whose encrypted
    // file is not mounted (nowhere to send it).
    if (e.editorRuns && mode == StartSettle::kAsk && e.hasRecord && e.kind == FolderKind::kOpened &&
        !e.record.emergency && ledger.Locate(e.record).where != EncryptedWhere::kNotMounted) {
      result.stillEdited.push_back(e);
      // Its plaintext is named as watched: the person need not copy it out.
      const std::string plaintext = e.path + "/" + e.record.plaintextName;
      for (UnsavedFile& f : result.named) {
        if (f.plaintextPath == plaintext && (f.reason == KeptReason::kHeldOpen || f.reason == KeptReason::kChanged)) {
          f.reason = KeptReason::kWatchedEditor;
        }
      }
    }
  }
  return result;
}

std::vector<UnsavedFile> SettleAtExit(PlaintextLedger& ledger, const std::function<bool(const std::string&)>& inUse,
                                      bool nameHeld) {
  std::vector<UnsavedFile> named;
  // An emergency session's ledger surveys and releases only its own folders,
  // so nothing of the real files is named or touched. What stays after the
  // release is named (a folder a program wrote into between the verdict and
  // the delete among it).
  for (const LedgerEntry& e : ledger.ReleaseAll(inUse)) {
    std::vector<UnsavedFile> files = FilesToName(e);
    if (files.empty() && nameHeld && e.verdict == Verdict::kHeldOpen && e.hasRecord) {
      // Ours, unchanged, and still in use: what a program saves into it later
      // is found by nobody but the person.
      if (e.kind == FolderKind::kOpened) {
        files.push_back({e.record.displayName, e.record.encryptedPath, e.path + "/" + e.record.plaintextName,
                         KeptReason::kHeldOpen});
      } else {
        for (const DragRecordFile& f : e.seen) {
          const std::string file = e.path + "/" + f.relativePath;
          files.push_back({file.substr(file.rfind('/') + 1), {}, file, KeptReason::kDragCopy});
        }
      }
    }
    for (UnsavedFile& f : files) named.push_back(std::move(f));
  }
  return named;
}

std::string LastWriteTimeText(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  const std::time_t seconds = st.st_mtim.tv_sec;
  struct tm local;
  if (!::localtime_r(&seconds, &local)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(st.st_mtim.tv_nsec / 1000000));
  return text;
}

bool WrittenSinceOpened(const std::string& plaintextPath, const std::string& lastWriteText) {
  const std::string now = LastWriteTimeText(plaintextPath);
  return !now.empty() && now != lastWriteText;
}

void RetireEndedPlaintext(PlaintextLedger& ledger, const std::string& plaintextPath) {
  const std::string folder = ledger.FolderOf(plaintextPath);
  if (!folder.empty()) ledger.Release(folder);
}

}  // namespace filemanager
