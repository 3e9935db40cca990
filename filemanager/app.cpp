#include "filemanager/app.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <sys/stat.h>

#include "filemanager/data_folder_id.h"
#include "filemanager/edit_watch.h"
#include "filemanager/main_dialog.h"
#include "filemanager/questions.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/resources.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "keyglyph/data_partition.h"
#include "platform/sys/attributes.h"
#include "platform/sys/directory.h"
#include "platform/sys/file_system.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/language.h"
#include "platform/sys/profile.h"
#include "platform/sys/random.h"
#include "platform/sys/single_instance.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the missing folders of an absolute path, each 0700 (a folder that is
// already there is left as it is). True when the path is a folder at the end.
bool MakeMissingFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (IsFolder(path)) return true;
  const std::string parent = FolderOfPath(path);
  if (parent != path && !MakeMissingFolders(parent)) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path));
}

// Wipes a secret when it goes out of scope.
struct SecretBuffer {
  unsigned char bytes[kFileKeySize] = {};
  ~SecretBuffer() { platform::WipeSecret(bytes, sizeof bytes); }
};

// The lock-out message, with where the changed plaintexts that were not
// encrypted back are kept (the ledger looks, and changes nothing): they are
// the only readable copies of those files now. Survey deletes nothing.
void TellLockedOut(PlaintextLedger& ledger) {
  std::string text = platform::ui::LoadString(IDS_LOCKED_OUT);
  const std::string& plaintextFolder = ledger.tempFolder();
  if (!plaintextFolder.empty()) {
    bool kept = false;
    for (const LedgerEntry& e : ledger.Survey()) kept = kept || !FilesToName(e).empty();
    if (kept) {
      std::string more = platform::ui::LoadString(IDS_LOCKED_OUT_KEPT);
      const auto mark = more.find("%s");
      if (mark != std::string::npos) more.replace(mark, 2, plaintextFolder);
      text += more;
    }
  }
  platform::ui::MessageBoxRequest box;
  box.text = text;
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Error;
  platform::ui::ShowMessageBox(box);
}

}  // namespace

ProgramFolders FindProgramFolders(const std::string& programPath, const std::string& deviceRoot,
                                  const std::string& mountinfo) {
  ProgramFolders f;
  f.programDrive = platform::DriveOf(programPath, mountinfo);
  std::string unit;
  if (!f.programDrive.empty() && FindUsbDataPartition(f.programDrive, &unit, deviceRoot)) {
    f.onStick = true;
    f.baseFolder = unit;
    f.startFolder = unit;
  } else {
    f.baseFolder = FolderOfPath(programPath);
    f.startFolder = f.programDrive.empty() ? std::string("/") : f.programDrive;
  }
  f.dataFolder = f.baseFolder == "/" ? "/selv" : f.baseFolder + "/selv";
  f.tempFolder = f.dataFolder + "/temp";
  f.settingsFile = f.dataFolder + "/selv.ini";
  f.settingsDrive = platform::DriveOf(f.baseFolder, mountinfo);
  if (f.settingsDrive.empty()) f.settingsDrive = f.onStick ? f.baseFolder : f.startFolder;
  return f;
}

std::string StartFolderFromSettings(const std::string& settingsFile, const std::string& settingsDrive,
                                    const std::string& fallback) {
  if (::access(settingsFile.c_str(), R_OK) != 0) return fallback;
  for (const char* key : {"DEFAULT", "LAST"}) {
    const std::string value = platform::GetProfileString(settingsFile, "FOLDER", key, "");
    if (value.empty()) continue;
    std::string path = platform::JoinDrive(settingsDrive, platform::SettingsPathToNative(value));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // Only a folder can be shown; a name that now stands for a file is passed over.
    if (IsFolder(path)) return path;
  }
  return fallback;
}

bool LastFolderValue(const std::string& shownFolder, const std::string& settingsDrive, std::string* value) {
  const std::optional<std::string> rest = platform::StripDrive(shownFolder, settingsDrive);
  if (!rest) return false;
  *value = *rest;
  return true;
}

StartupAction ActionAfterVerify(KgResult result) {
  switch (result) {
    case KG_OK:
    case KG_EMERGENCY:
      return StartupAction::kProceed;
    case KG_NO_RECORD:
      return StartupAction::kEnroll;
    case KG_OPEN_FAILED:
      // The files depend on this record: never enrol over it.
      return StartupAction::kEnvironmentBroken;
    case KG_LOCKED_OUT:
      return StartupAction::kDeleteRecordAndEnd;
    default:
      return StartupAction::kEnd;
  }
}

StartupAction ActionAfterEnroll(KgResult result) {
  return result == KG_REGISTERED ? StartupAction::kProceed : StartupAction::kEnd;
}

bool HoldsPrivateModes(const std::string& folder) {
  // Judged by the file system, not by the modes it reports: FAT mounted with
  // umask=077 reports 0700 for everything and keeps nothing that is set.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0 ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  // The probe file is made in the folder above, on the same file system: in
  // the plaintext folder itself nothing but the plaintext ledger creates or
  // deletes.
  const std::string parent = FolderOfPath(folder);
  struct stat up;
  if (parent.empty() || ::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) return false;
  return platform::FileSystemKeepsModes(folder) && platform::ModesHoldIn(parent);
}

std::string DefaultStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const std::string home = platform::HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state";
}

std::string LastingPlaintextFolder(const std::string& stateFolder, const std::string& id) {
  if (stateFolder.empty() || stateFolder[0] != '/' || !IsHexId(id)) return {};
  std::string base = stateFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kLastingPlaintextFolderName + "/id-" + id;
}

std::string SharedPlaintextFolderOfEarlierVersion(const std::string& stateFolder, const std::string& dataFolder,
                                                  const std::string& mountinfo, const std::string& deviceRoot) {
  if (stateFolder.empty() || stateFolder[0] != '/') return {};
  const std::optional<platform::FolderIdentity> id = platform::IdentifyFolder(dataFolder, mountinfo, deviceRoot);
  if (!id) return {};
  std::string base = stateFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kLastingPlaintextFolderName + "/" + platform::IdentityFileName(*id);
}

std::string ChoosePlaintextFolder(const std::string& tempFolder, const std::function<std::string()>& lastingFolder,
                                  const std::function<bool(const std::string&)>& privateModesHold) {
  const auto holds = [&](const std::string& folder) {
    return privateModesHold ? privateModesHold(folder) : HoldsPrivateModes(folder);
  };
  if (holds(tempFolder)) return tempFolder;
  const std::string lasting = lastingFolder ? lastingFolder() : std::string();
  if (lasting.empty() || lasting[0] != '/') return {};
  // The folders above ("~/.local/state" and the like) are made private where
  // they are missing; the program's own folder and the data folder's folder
  // in it must be private folders of ours, never links.
  const std::string programFolder = FolderOfPath(lasting);
  if (!MakeMissingFolders(FolderOfPath(programFolder)) || !platform::MakePrivateFolder(programFolder) ||
      !platform::MakePrivateFolder(lasting) || !holds(lasting)) {
    return {};
  }
  return lasting;
}

std::string EarlierRuntimePlaintextFolder(const std::string& runtimeFolder, const std::string& dataFolder) {
  if (runtimeFolder.empty() || runtimeFolder[0] != '/') return {};
  // The name the earlier runs gave it: a digest of the data folder's path as
  // the program found it.
  std::uint64_t digest = 1469598103934665603ull;
  for (unsigned char c : dataFolder) {
    digest ^= c;
    digest *= 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/selvane-%016llx", static_cast<unsigned long long>(digest));
  const std::string folder = runtimeFolder + name;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  std::error_code ec;
  if (std::filesystem::is_empty(folder, ec) || ec) return {};
  return folder;
}

bool DeleteUserRecord(const std::string& recordPath) {
  if (!platform::SetFileAttributes(recordPath, 0)) return false;
  return ::unlink(recordPath.c_str()) == 0;
}

void RegisterSelvaneResources() { RegisterFileManagerResources(); }

int ExitCodeFor(StartupOutcome outcome) { return outcome == StartupOutcome::kDialogRan ? 0 : 1; }

CSelvaneApp::CSelvaneApp() {
  // Japanese on Japanese systems, English everywhere else.
  platform::SetCurrentLanguage(platform::SystemLanguage());
}

StartupOutcome CSelvaneApp::InitInstance(const StartupEnvironment& env) {
  // No core file and no other process of the user's may read this process's
  // memory: it holds the FileKey and passes plaintexts through its buffers.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A write over the file-size limit fails with EFBIG and takes the normal
  // failure road (the person is told, the temporary goes) instead of ending
  // the program in the middle of a replace.
  ::signal(SIGXFSZ, SIG_IGN);
  // A file that cannot be read or written is named to the person in a box.
  platform::ui::FileErrorBoxes fileErrorBoxes(IDS_CAPTION);
  std::unique_ptr<KeyGlyphCalls> engine;
  KeyGlyphCalls* keyglyph = env.keyglyph;
  if (!keyglyph) {
    engine = MakeEngineKeyGlyphCalls();
    keyglyph = engine.get();
  }
  // Declared before the dialog, so that the lock is released only after the
  // dialog's end has stopped the edit watch and settled the temporary folder.
  platform::SingleInstanceLock instance;
  CSelvaneDlg dialog(keyglyph);

  const std::string programPath = env.programPath.empty() ? platform::ProgramPath() : env.programPath;
  const ProgramFolders folders = FindProgramFolders(programPath, env.deviceRoot, env.mountinfo);
  dialog.SetBaseFolder(folders.baseFolder);
  dialog.SetSettingsDrive(folders.settingsDrive);
  if (!folders.onStick) keyglyph->SetBaseFolder(folders.baseFolder);
  const std::string startFolder =
      StartFolderFromSettings(folders.settingsFile, folders.settingsDrive, folders.startFolder);

  // One instance per data folder, whatever the environment of each start:
  // the lock file lies in the data folder itself. The lock lasts while the
  // dialog runs and dies with the process.
  if (!instance.Acquire(folders.dataFolder, platform::SingleInstanceLock::kFileManagerKind) &&
      errno == EWOULDBLOCK) {
    ShowMessageBox(IDS_ALREADY_RUNNING, IDS_CAPTION, MB_OK | MB_ICONWARNING);
    return StartupOutcome::kAlreadyRunning;
  }
  if (!IsFolder(folders.dataFolder)) {
    ShowMessageBox(IDS_ENV_BROKEN, IDS_CAPTION, MB_OK | MB_ICONWARNING);
    return StartupOutcome::kNoDataFolder;
  }
  // Without the lock another Selvane may be working in this data folder
  // unseen: its plaintexts and its temporaries are not ours to touch.
  if (!instance.held()) {
    ShowMessageBox(IDS_NO_INSTANCE_LOCK, IDS_CAPTION, MB_OK | MB_ICONERROR);
    return StartupOutcome::kNoInstanceLock;
  }
  // What a killed replace of the user record or the screen copy left.
  platform::RemoveAbandonedTemporaries(folders.dataFolder);
  // What an earlier run left in the temporary folder waits for the
  // verification: nothing there is touched before it (the plaintext ledger
  // settles it in the dialog). The folder must be a private folder of ours,
  // never a link or a file.
  // The modes are checked after creation: a file system that ignores them
  // (the stick's FAT unit) cannot keep plaintexts private, and they go to a
  // private folder in the person's home that lasts across reboots and is
  // found again wherever the stick is mounted, named by the data folder's
  // own identity (written into the data folder then, under the lock), with
  // this session's run added to the data folder's runs.
  const std::string stateFolder = env.stateFolder.value_or(DefaultStateFolder());
  std::string plaintextFolder;
  DataFolderId identity;
  std::string run;
  RunStart started = RunStart::kNotWritten;
  bool lasting = false;
  if (platform::MakePrivateFolder(folders.tempFolder)) {
    plaintextFolder = ChoosePlaintextFolder(
        folders.tempFolder,
        [&] {
          lasting = true;
          started = StartDataFolderRun(folders.dataFolder, &identity, &run);
          return started == RunStart::kStarted || started == RunStart::kReused
                     ? LastingPlaintextFolder(stateFolder, identity.id)
                     : std::string();
        },
        env.privateModesHold);
  }
  if (lasting && started == RunStart::kUnreadable) {
    // Which kept copies are this data folder's cannot be told: nothing is
    // changed, and the person is told which file it is.
    platform::ui::MessageBoxRequest box;
    box.text = FormatText(platform::ui::LoadString(IDS_DATA_FOLDER_ID_UNREADABLE),
                          {folders.dataFolder + "/" + kDataFolderIdName, stateFolder + "/" + kLastingPlaintextFolderName});
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Error;
    platform::ui::ShowMessageBox(box);
    return StartupOutcome::kTempFolderFailed;
  }
  if (plaintextFolder.empty()) {
    ShowMessageBox(IDS_TEMP_FOLDER_FAILED, IDS_CAPTION, MB_OK | MB_ICONERROR);
    return StartupOutcome::kTempFolderFailed;
  }
  // Earlier versions kept such plaintexts in the runtime folder, which the
  // system empties at logout: what is still there is named, not adopted.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string earlier =
      EarlierRuntimePlaintextFolder(env.runtimeFolder.value_or(runtime ? runtime : ""), folders.dataFolder);
  if (!earlier.empty() && earlier != plaintextFolder) {
    platform::ui::MessageBoxRequest box;
    box.text = FormatText(platform::ui::LoadString(IDS_EARLIER_PLAINTEXT_FOLDER), {earlier, plaintextFolder});
    box.caption = platform::ui::LoadString(IDS_CAPTION);
    box.icon = platform::ui::MbIcon::Warning;
    platform::ui::ShowMessageBox(box);
  }
  dialog.SetCurrentFolder(startFolder);
  dialog.SetDataFolder(folders.dataFolder);
  dialog.SetTempFolder(plaintextFolder);
  // Records say where their encrypted file lies on its file system, found
  // through the same mount table as the data folder, and on the data
  // folder's own file system through its own mount.
  dialog.ledger().SetMountTable(env.mountinfo, env.deviceRoot);
  dialog.ledger().SetDataFolder(folders.dataFolder);
  if (lasting) {
    // A copy of this data folder shares the place: records say whose they are.
    dialog.ledger().SetRuns(run, identity.runs);
    // What the previous version kept for every data folder of this file
    // system identity and path: this data folder's is taken from there.
    dialog.ledger().SetLegacyFolder(SharedPlaintextFolderOfEarlierVersion(stateFolder, folders.dataFolder,
                                                                          env.mountinfo, env.deviceRoot));
  }

  // The FileKey: the record's secret on KG_OK; on KG_EMERGENCY the bytes the
  // engine releases instead, under which nothing decrypts.
  const KgResult verified = dialog.VerifyUserAtStartup();
  switch (ActionAfterVerify(verified)) {
    case StartupAction::kProceed:
      dialog.SetEmergencySession(verified == KG_EMERGENCY);
      // With the real key the dialog asks about each changed plaintext; a
      // session of the emergency KeyGlyph asks nothing, touches nothing an
      // earlier run left in the temporary folder and leaves it all for a
      // later start.
      dialog.SetStartSettle(StartSettleAfter(verified));
      break;
    case StartupAction::kEnroll: {
      // A first registration: a new random secret becomes the FileKey.
      SecretBuffer secret;
      if (!platform::OsRandomBytes(secret.bytes, sizeof secret.bytes)) {
        ShowMessageBox(IDS_ENV_BROKEN, IDS_CAPTION, MB_OK | MB_ICONWARNING);
        return StartupOutcome::kEnvironmentBroken;
      }
      const KgResult enrolled = dialog.RunKeyGlyphEnrolment(secret.bytes);
      if (ActionAfterEnroll(enrolled) != StartupAction::kProceed) return StartupOutcome::kNotVerified;
      dialog.SetFileKey(secret.bytes);
      // A new registration has a new key: no change of an earlier run can go
      // back, so changed plaintexts stay and are named; the rest goes
      // through the ledger's gate.
      dialog.SetStartSettle(StartSettleAfter(enrolled));
      break;
    }
    case StartupAction::kEnvironmentBroken:
      // The record cannot be opened while another program holds the data
      // folder's lock (the engine never waits for it): say so, not "broken".
      ShowMessageBox(platform::LockedByAnother(folders.dataFolder) ? IDS_DATA_FOLDER_IN_USE : IDS_ENV_BROKEN,
                     IDS_CAPTION, MB_OK | MB_ICONWARNING);
      return StartupOutcome::kEnvironmentBroken;
    case StartupAction::kDeleteRecordAndEnd:
      DeleteUserRecord(folders.dataFolder + "/" + kKeyGlyphUserName);
      // The next start would otherwise look like a new installation.
      TellLockedOut(dialog.ledger());
      return StartupOutcome::kLockedOut;
    case StartupAction::kEnd:
      return StartupOutcome::kNotVerified;
  }

  if (env.runDialog) {
    env.runDialog(dialog);
  } else {
    dialog.DoModal();
  }
  return StartupOutcome::kDialogRan;
}

}  // namespace filemanager
