#include "filemanager/app.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include "filemanager/bounded_call.h"
#include "filemanager/data_folder_id.h"
#include "filemanager/edit_watch.h"
#include "filemanager/folder_display.h"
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

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Closes a descriptor on every way out of a scope.
struct FdScope {
  explicit FdScope(int d) : fd(d) {}
  ~FdScope() {
    if (fd >= 0) ::close(fd);
  }
  FdScope(const FdScope&) = delete;
  FdScope& operator=(const FdScope&) = delete;
  int fd;
};

// The program's folder in the state folder, made private and opened through
// folders no other user can change (its missing parents made 0700); -1 when
// it cannot be, with *unsafe naming the folder another user can change when
// that is why.
int OpenPlaintextPlaces(const std::string& stateFolder, std::string* unsafe) {
  if (stateFolder.empty() || stateFolder[0] != '/') return -1;
  const std::string base = WithoutTrailingSlashes(stateFolder);
  const FdScope state(platform::OpenGuardedFolder(base, StatePlaceBase(base, platform::HomeFolder()), true, unsafe));
  if (state.fd < 0) return -1;
  return platform::MakePrivateFolderAt(state.fd, kLastingPlaintextFolderName);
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

// Which kept copies are this data folder's cannot be told: nothing is
// changed, and the person is told which file it is.
void TellIdentityUnreadable(const std::string& dataFolder, const std::string& stateFolder) {
  platform::ui::MessageBoxRequest box;
  box.text = FormatText(platform::ui::LoadString(IDS_DATA_FOLDER_ID_UNREADABLE),
                        {dataFolder + "/" + kDataFolderIdName, stateFolder + "/" + kLastingPlaintextFolderName});
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Error;
  platform::ui::ShowMessageBox(box);
}

void TellWarning(int textId, const std::vector<std::string>& fields) {
  platform::ui::MessageBoxRequest box;
  box.text = FormatText(platform::ui::LoadString(textId), fields);
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Warning;
  platform::ui::ShowMessageBox(box);
}

// The plaintexts cannot be kept privately: where another user could change
// the way to the state folder, the person is told which folder it is.
void TellNoPlaintextPlace(const std::string& stateFolder, const std::string& unsafe) {
  if (unsafe.empty()) {
    ShowMessageBox(IDS_TEMP_FOLDER_FAILED, IDS_CAPTION, MB_OK | MB_ICONERROR);
    return;
  }
  platform::ui::MessageBoxRequest box;
  box.text = FormatText(platform::ui::LoadString(IDS_STATE_PLACE_UNSAFE),
                        {WithoutTrailingSlashes(stateFolder) + "/" + kLastingPlaintextFolderName, unsafe,
                         UnsafeReasonText(unsafe)});
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Error;
  platform::ui::ShowMessageBox(box);
}

// Once, at the start of a session without an identity: what keeping its
// plaintexts in a folder of its own costs.
void TellSessionOwnPlace(const std::string& idFile, const std::string& place) {
  TellWarning(IDS_SESSION_OWN_PLACE, {idFile, place});
}

// What sessions without an identity kept (a crash, or a copy still open at
// Exit): no start can tell which data folder it belongs to, so each start
// whose plaintexts are kept in the person's state folder names it.
void TellSessionFoldersLeft(const std::string& stateFolder, const std::string& ownPlace) {
  std::string named;
  for (const std::string& folder : SessionPlaintextFoldersLeft(stateFolder)) {
    if (folder != ownPlace) named += (named.empty() ? "" : "\n") + folder;
  }
  if (!named.empty()) TellWarning(IDS_SESSION_FOLDERS_LEFT, {named});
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

namespace {

// The nearest folder above path that answers, where path's own file system
// does not: each step leaves the mount that holds the folder last asked, so
// a dead share costs one wait, not one for each of its folders. "" when none
// answers.
std::string NearestAnsweringAbove(const std::string& path, std::chrono::milliseconds wait) {
  std::string folder = path;
  while (!IsTopFolder(folder)) {
    const std::string mount = platform::DriveOf(folder);
    folder = ParentFolder(mount.empty() ? folder : mount);
    if (AskIsFolder(folder, wait) == FolderAnswer::kFolder) return folder;
  }
  return {};
}

}  // namespace

std::string StartFolderFromSettings(const std::string& settingsFile, const std::string& settingsDrive,
                                    const std::string& fallback, std::string* notAnswering,
                                    std::chrono::milliseconds wait) {
  if (notAnswering) notAnswering->clear();
  if (::access(settingsFile.c_str(), R_OK) != 0) return fallback;
  std::string silent;
  for (const char* key : {"DEFAULT", "LAST"}) {
    const std::string value = platform::GetProfileString(settingsFile, "FOLDER", key, "");
    if (value.empty()) continue;
    std::string path = platform::JoinDrive(settingsDrive, platform::SettingsPathToNative(value));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // Only a folder can be shown; a name that now stands for a file is passed
    // over. A mount point is a folder by the mount table: asking the file
    // system mounted there could wait for ever, and the main window reads it
    // without waiting for it. Any other folder may lie on such a file system
    // (a folder of a share whose server has gone): it is asked off this
    // thread, and one that does not answer is passed over.
    if (platform::IsDriveRoot(path)) return path;
    const FolderAnswer answer = AskIsFolder(path, wait);
    if (answer == FolderAnswer::kFolder) return path;
    if (answer == FolderAnswer::kNotAnswering && silent.empty()) {
      silent = path;
      if (notAnswering) *notAnswering = path;
    }
  }
  if (silent.empty()) return fallback;
  const std::string above = NearestAnsweringAbove(silent, wait);
  return above.empty() ? fallback : above;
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
  return WithoutTrailingSlashes(stateFolder) + "/" + kLastingPlaintextFolderName + "/id-" + id;
}

std::string SharedPlaintextFolderOfEarlierVersion(const std::string& stateFolder, const std::string& dataFolder,
                                                  const std::string& mountinfo, const std::string& deviceRoot) {
  if (stateFolder.empty() || stateFolder[0] != '/') return {};
  const std::optional<platform::FolderIdentity> id = platform::IdentifyFolder(dataFolder, mountinfo, deviceRoot);
  if (!id) return {};
  return WithoutTrailingSlashes(stateFolder) + "/" + kLastingPlaintextFolderName + "/" +
         platform::IdentityFileName(*id);
}

bool TakesNoWrites(int error) { return error == EROFS || error == ENOSPC || error == EDQUOT; }

std::string StatePlaceBase(const std::string& stateFolder, const std::string& home) {
  const std::string from = platform::NormalisePath(home);
  if (from.empty() || from[0] != '/') return "/";
  return platform::StripDrive(platform::NormalisePath(stateFolder), from) ? from : "/";
}

bool PreparePlaintextPlaces(const std::string& stateFolder, std::string* unsafe) {
  // The folders above ("~/.local/state" and the like) are made private where
  // they are missing, and no other user may be able to change any of them:
  // whoever can rename one can put a folder of theirs where plaintexts go.
  // The program's own folder must be a private folder of ours, never a link.
  const FdScope places(OpenPlaintextPlaces(stateFolder, unsafe));
  return places.fd >= 0;
}

std::string MakeLastingFolder(const std::string& stateFolder, const std::string& id,
                              const std::function<bool(const std::string&)>& privateModesHold, std::string* unsafe) {
  const std::string lasting = LastingPlaintextFolder(stateFolder, id);
  if (lasting.empty()) return {};
  const FdScope places(OpenPlaintextPlaces(stateFolder, unsafe));
  if (places.fd < 0) return {};
  const FdScope own(platform::MakePrivateFolderAt(places.fd, "id-" + id));
  if (own.fd < 0) return {};
  const bool holds = privateModesHold ? privateModesHold(lasting) : HoldsPrivateModes(lasting);
  return holds ? lasting : std::string();
}

SessionPlace::~SessionPlace() {
  if (m_fd < 0) return;
  // Empty once the session settled everything (the ledger deleted what it
  // made): it goes. Anything kept in it stays, and it with it.
  ::rmdir(m_folder.c_str());
  ::close(m_fd);
}

std::string SessionPlace::Make(const std::string& stateFolder,
                               const std::function<bool(const std::string&)>& privateModesHold,
                               std::string* unsafe) {
  if (m_fd >= 0) return {};
  const FdScope places(OpenPlaintextPlaces(stateFolder, unsafe));
  if (places.fd < 0) return {};
  // Made new (0700), never an existing folder: nothing of anyone else's is in it.
  const std::string name = platform::MakeUniqueFolderAt(places.fd, kSessionPlaintextFolderPrefix);
  if (name.empty()) return {};
  const std::string folder = WithoutTrailingSlashes(stateFolder) + "/" + kLastingPlaintextFolderName + "/" + name;
  const int fd = ::openat(places.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Held while the session runs: a later start names it only once it ended.
  const bool locked = fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
  const bool holds = privateModesHold ? privateModesHold(folder) : HoldsPrivateModes(folder);
  if (!locked || !holds) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(places.fd, name.c_str(), AT_REMOVEDIR);
    return {};
  }
  m_fd = fd;
  m_folder = folder;
  return folder;
}

std::vector<std::string> SessionPlaintextFoldersLeft(const std::string& stateFolder) {
  std::vector<std::string> left;
  if (stateFolder.empty() || stateFolder[0] != '/') return left;
  const std::string places = WithoutTrailingSlashes(stateFolder) + "/" + kLastingPlaintextFolderName;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(places, &entries)) return left;
  for (const platform::DirEntry& e : entries) {
    if (!e.is_folder || e.name.rfind(kSessionPlaintextFolderPrefix, 0) != 0) continue;
    const std::string folder = places + "/" + e.name;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // A running session's is its own business; only a folder of ours that
    // holds something is named.
    const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    std::error_code ec;
    if (running || ::lstat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
        std::filesystem::is_empty(folder, ec) || ec) {
      continue;
    }
    left.push_back(folder);
  }
  std::sort(left.begin(), left.end());
  return left;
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
  // Likewise the folder of plaintexts of a session without an identity.
  SessionPlace sessionPlace;
  CSelvaneDlg dialog(keyglyph);

  const std::string programPath = env.programPath.empty() ? platform::ProgramPath() : env.programPath;
  const ProgramFolders folders = FindProgramFolders(programPath, env.deviceRoot, env.mountinfo);
  dialog.SetBaseFolder(folders.baseFolder);
  dialog.SetSettingsDrive(folders.settingsDrive);
  if (!folders.onStick) keyglyph->SetBaseFolder(folders.baseFolder);
  // A folder of the settings that does not answer is named once the main
  // window shows, beside the folder shown instead.
  std::string startNotAnswering;
  const std::string startFolder =
      StartFolderFromSettings(folders.settingsFile, folders.settingsDrive, folders.startFolder, &startNotAnswering);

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
  // own identity (read now; written into the data folder, with this
  // session's run, once the session begins). A data folder that takes no
  // writes (a full or write-protected stick) cannot even make its temporary
  // folder: its plaintexts go there too.
  const std::string stateFolder = env.stateFolder.value_or(DefaultStateFolder());
  const auto holds = [&](const std::string& folder) {
    return env.privateModesHold ? env.privateModesHold(folder) : HoldsPrivateModes(folder);
  };
  std::string plaintextFolder;
  std::string unsafe;  // a folder on the way to the state folder that another user can change
  DataFolderId identity;
  bool lasting = false;
  IdFile idFile = IdFile::kMissing;
  const bool tempMade = platform::MakePrivateFolder(folders.tempFolder);
  const int tempError = errno;
  if (tempMade && holds(folders.tempFolder)) {
    plaintextFolder = folders.tempFolder;
  } else if (tempMade || TakesNoWrites(tempError)) {
    lasting = true;
    idFile = ReadDataFolderId(folders.dataFolder, &identity);
    if (idFile == IdFile::kUnreadable) {
      TellIdentityUnreadable(folders.dataFolder, stateFolder);
      return StartupOutcome::kTempFolderFailed;
    }
    // The place of places must be there before the KeyGlyphs are asked for;
    // a data folder's own place once its identity is known.
    if (!PreparePlaintextPlaces(stateFolder, &unsafe)) lasting = false;
    if (lasting && idFile == IdFile::kRead) {
      plaintextFolder = MakeLastingFolder(stateFolder, identity.id, holds, &unsafe);
      if (plaintextFolder.empty()) lasting = false;
    }
  }
  if (!lasting && plaintextFolder.empty()) {
    TellNoPlaintextPlace(stateFolder, unsafe);
    return StartupOutcome::kTempFolderFailed;
  }
  // Each new private folder of the session's is made through the way to it
  // checked again: a folder on it that another user can change by then is
  // refused at that open.
  if (lasting) dialog.ledger().SetGuardedFrom(StatePlaceBase(stateFolder, platform::HomeFolder()));
  dialog.SetCurrentFolder(startFolder);
  dialog.SetStartFolderNotAnswering(startNotAnswering);
  dialog.SetDataFolder(folders.dataFolder);
  // Known before the verification where it can be: a lock-out names what is
  // kept there.
  dialog.SetTempFolder(plaintextFolder);
  // Records say where their encrypted file lies on its file system, found
  // through the same mount table as the data folder, and on the data
  // folder's own file system through its own mount.
  dialog.ledger().SetMountTable(env.mountinfo, env.deviceRoot);
  dialog.ledger().SetDataFolder(folders.dataFolder);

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

  // The session begins here, and only here: a start that ends at the
  // KeyGlyph window adds no run to the data folder's identity (the runs kept
  // are the latest ones; a cancelled start must not push a real one out).
  // The run is written before the ledger makes or settles anything, so every
  // record of this session carries a run the data folder lists.
  if (lasting) {
    std::string run;
    const RunStart started = StartDataFolderRun(folders.dataFolder, &identity, &run);
    if (started == RunStart::kUnreadable) {
      TellIdentityUnreadable(folders.dataFolder, stateFolder);
      return StartupOutcome::kTempFolderFailed;
    }
    if (started == RunStart::kStarted || started == RunStart::kReused) {
      plaintextFolder = MakeLastingFolder(stateFolder, identity.id, holds, &unsafe);
      if (plaintextFolder.empty()) {
        TellNoPlaintextPlace(stateFolder, unsafe);
        return StartupOutcome::kTempFolderFailed;
      }
      dialog.SetTempFolder(plaintextFolder);
      // A copy of this data folder shares the place: records say whose they are.
      dialog.ledger().SetRuns(run, identity.runs);
      // What the previous version kept for every data folder of this file
      // system identity and path: this data folder's is taken from there.
      dialog.ledger().SetLegacyFolder(SharedPlaintextFolderOfEarlierVersion(stateFolder, folders.dataFolder,
                                                                            env.mountinfo, env.deviceRoot));
    } else {
      // No identity can be written (a full or write-protected stick of the
      // earlier version): the session keeps its plaintexts in a folder of
      // its own, which nothing of another data folder or session can enter,
      // and says once what that costs.
      plaintextFolder = sessionPlace.Make(stateFolder, holds, &unsafe);
      if (plaintextFolder.empty()) {
        TellNoPlaintextPlace(stateFolder, unsafe);
        return StartupOutcome::kTempFolderFailed;
      }
      dialog.SetTempFolder(plaintextFolder);
      dialog.SetSessionOwnPlace(true);
      TellSessionOwnPlace(folders.dataFolder + "/" + kDataFolderIdName, plaintextFolder);
    }
    // What sessions without an identity kept after a crash is not this
    // data folder's for certain: named, never taken. An emergency session
    // names nothing of the real files.
    if (verified != KG_EMERGENCY) TellSessionFoldersLeft(stateFolder, plaintextFolder);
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

  if (env.runDialog) {
    env.runDialog(dialog);
  } else {
    dialog.DoModal();
  }
  return StartupOutcome::kDialogRan;
}

}  // namespace filemanager
