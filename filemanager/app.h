// The life of the file manager program: start-up (the program's folders, the
// start folder from "selv.ini", one instance per data folder, the data and
// temporary folders, KeyGlyph verification or enrolment, the FileKey) and the
// run of the main dialog. The decisions are plain functions so that they can
// be checked without windows; CSelvaneApp puts them together in the order of
// start-up. User-interface thread (start-up runs before any other thread).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filemanager/folder_reader.h"
#include "keyglyph/result.h"
#include "platform/sys/paths.h"

class wxWindow;

namespace filemanager {

class CSelvaneDlg;

// The FileKey: 32 bytes of AES-256 key (a 33rd byte is held and never used).
constexpr std::size_t kFileKeySize = 32;
using FileKeyBytes = std::array<unsigned char, kFileKeySize + 1>;

// The user name the file manager registers under.
inline constexpr char kKeyGlyphUserName[] = "selv";

// The KeyGlyph engine as start-up and the Registration button use it. The
// real one calls the engine's entry points; tests put in a fake.
class KeyGlyphCalls {
 public:
  virtual ~KeyGlyphCalls() = default;
  // KeyGlyphInit; KeyGlyphSetBaseFolder(base).
  virtual void Init() = 0;
  virtual void SetBaseFolder(const std::string& base) = 0;
  // KeyGlyphVerify of the user "selv"; secretOut (32 bytes) receives the
  // released secret whatever the result (it is the registered one only on KG_OK).
  virtual KgResult Verify(wxWindow* owner, const std::string& base, unsigned char* secretOut) = 0;
  // KeyGlyphEnroll of the user "selv" with a caller secret of 32 bytes.
  virtual KgResult Enroll(wxWindow* owner, const std::string& base, const unsigned char* secret) = 0;
};
// The engine's own entry points.
std::unique_ptr<KeyGlyphCalls> MakeEngineKeyGlyphCalls();

// ---- Folders -------------------------------------------------------------

struct ProgramFolders {
  std::string programDrive;  // mount point holding the program
  std::string baseFolder;    // the stick's writable unit, else the program's folder
  std::string dataFolder;    // base + "/selv"
  std::string tempFolder;    // data + "/temp"
  std::string settingsFile;  // data + "/selv.ini"
  // The drive that "DEFAULT" and "LAST" are joined to and taken from: the
  // drive of the data (the stick's writable unit on the stick).
  std::string settingsDrive;
  std::string startFolder;   // before the settings: the stick's unit, else the program drive
  bool onStick = false;      // the program runs from its stick's CD-ROM unit
};

// Where the program and its data are, for the program at programPath.
// deviceRoot and mountinfo replace "/" and the real mount table in tests.
ProgramFolders FindProgramFolders(const std::string& programPath, const std::string& deviceRoot = "/",
                                  const std::string& mountinfo = platform::kMountInfoPath);

// The start folder after "selv.ini": "DEFAULT", else "LAST", each joined to
// settingsDrive (one trailing "/" removed) and taken only when it names an
// existing folder or a mount point of the mount table (never asked, so that a
// mount that no longer answers does not hold the start); otherwise fallback.
// A missing or unreadable file gives fallback.
// Whether a value names a folder is asked on a worker and waited for at most
// wait (AskIsFolder): a value whose file system does not answer is passed
// over like a missing one, and *notAnswering (when given; "" otherwise) names
// the first such folder. When no value is taken and one did not answer, the
// start folder is the nearest folder above it that answers, outside the file
// system that does not (for a share mounted in the home, the home), and
// fallback only when none does.
std::string StartFolderFromSettings(const std::string& settingsFile, const std::string& settingsDrive,
                                    const std::string& fallback, std::string* notAnswering = nullptr,
                                    std::chrono::milliseconds wait = FolderReader::kDefaultNoAnswerWait);

// The Exit button's "LAST": the shown folder without the settings drive
// ("" at the drive itself). False when the folder is not on that drive.
bool LastFolderValue(const std::string& shownFolder, const std::string& settingsDrive, std::string* value);

// ---- KeyGlyph results at start-up --------------------------------------------

enum class StartupAction {
  kProceed,               // KG_OK, KG_EMERGENCY: show the main dialog
  kEnroll,                // KG_NO_RECORD: enrol, then go on only on KG_REGISTERED
  kEnvironmentBroken,     // KG_OPEN_FAILED: message 2002, end; the record stays
  kDeleteRecordAndEnd,    // KG_LOCKED_OUT: delete the user record, end
  kEnd,                   // anything else
};
StartupAction ActionAfterVerify(KgResult result);
// After the start-up enrolment: kProceed only for KG_REGISTERED.
StartupAction ActionAfterEnroll(KgResult result);

// True when folder is a private folder of ours (no rights for group and
// others) on a file system that keeps modes: false on FAT, exFAT, FUSE and
// the like whatever modes they report. The probe file of platform::ModesHoldIn
// is made and removed in the folder above it, which must lie on the same file
// system: nothing else creates or deletes in a folder of plaintexts.
bool HoldsPrivateModes(const std::string& folder);

// The program's folder in the person's state folder, which holds one lasting
// folder of plaintexts per data folder.
inline constexpr char kLastingPlaintextFolderName[] = "selvane";

// $XDG_STATE_HOME when it is absolute, else the home folder's
// ".local/state"; "" without a home folder.
std::string DefaultStateFolder();

// The lasting folder for the plaintexts of the data folder whose identity
// (data_folder_id.h) is id: stateFolder + "/selvane/id-" + id, the same
// wherever the stick is mounted and shared by no other data folder (only by
// a copy of this one). "" when stateFolder is not absolute or id is not 32
// hexadecimal digits. Nothing is made.
std::string LastingPlaintextFolder(const std::string& stateFolder, const std::string& id);

// Where the previous version kept them: stateFolder + "/selvane/" + the name
// of the data folder's file system identity and path
// (platform::IdentifyFolder), which sticks made from one image share, and
// every FAT stick mounted through FUSE. "" when it cannot be named.
std::string SharedPlaintextFolderOfEarlierVersion(const std::string& stateFolder, const std::string& dataFolder,
                                                  const std::string& mountinfo = platform::kMountInfoPath,
                                                  const std::string& deviceRoot = "/");

// True for the errors of a file system that takes no writes: read-only (a
// write-protected stick) or full.
bool TakesNoWrites(int error);

// The folder from which the way to the state folder is checked: home when
// stateFolder lies in it (home itself included), else "/".
std::string StatePlaceBase(const std::string& stateFolder, const std::string& home);

// Makes the program's folder in the person's state folder (stateFolder +
// "/selvane", private, its missing parents made 0700), reached only through
// folders no other user can change, from StatePlaceBase with the person's
// home (platform::OpenGuardedFolder). False when there is no state folder
// or it cannot be made (message 2034), or when another user could change a
// folder on the way: *unsafe (if given) then names that folder.
bool PreparePlaintextPlaces(const std::string& stateFolder, std::string* unsafe = nullptr);

// The lasting folder of the data folder whose identity is id, made private,
// when private modes hold there (privateModesHold; null: HoldsPrivateModes);
// "" otherwise. What earlier runs left there is settled by the plaintext
// ledger once the KeyGlyphs are verified.
// *unsafe as for PreparePlaintextPlaces.
std::string MakeLastingFolder(const std::string& stateFolder, const std::string& id,
                              const std::function<bool(const std::string&)>& privateModesHold,
                              std::string* unsafe = nullptr);

// The name of a session's own folder of plaintexts begins with this.
inline constexpr char kSessionPlaintextFolderPrefix[] = "session-";

// The folder of plaintexts of a session whose data folder has no identity
// and takes none (a full or write-protected stick): stateFolder +
// "/selvane/session-" + random characters, made new, so that nothing of
// another data folder or session is ever in it. The session holds a lock on
// it while it runs; when the object goes (after the main dialog) the
// folder is removed if the ledger left it empty, and stays otherwise.
class SessionPlace {
 public:
  SessionPlace() = default;
  ~SessionPlace();
  SessionPlace(const SessionPlace&) = delete;
  SessionPlace& operator=(const SessionPlace&) = delete;
  // Makes the folder; "" when it cannot be made private and locked (*unsafe
  // as for PreparePlaintextPlaces).
  std::string Make(const std::string& stateFolder, const std::function<bool(const std::string&)>& privateModesHold,
                   std::string* unsafe = nullptr);

 private:
  int m_fd = -1;
  std::string m_folder;
};

// The session folders under stateFolder that no running session holds and
// that still hold something (what a crash, or a copy kept at Exit, left),
// sorted. No start can tell which data folder they belong to: they are
// named, never settled.
std::vector<std::string> SessionPlaintextFoldersLeft(const std::string& stateFolder);

// Where earlier versions kept the plaintexts of dataFolder on a file system
// without modes: runtimeFolder + "/selvane-" + a digest of the data folder's
// path. The folder when it is ours and holds anything, else "".
std::string EarlierRuntimePlaintextFolder(const std::string& runtimeFolder, const std::string& dataFolder);

// Deletes the user record after a lock-out: its attributes are reset and,
// only when that worked, the file is removed. True when it was removed.
bool DeleteUserRecord(const std::string& recordPath);

// ---- The application -----------------------------------------------------------

// Everything start-up takes from outside; the defaults are the real ones.
struct StartupEnvironment {
  std::string programPath;               // "" : platform::ProgramPath()
  std::string deviceRoot = "/";
  std::string mountinfo = platform::kMountInfoPath;
  KeyGlyphCalls* keyglyph = nullptr;     // null: the engine's entry points
  // The person's state folder, under which plaintexts are kept when the
  // temporary folder's file system cannot hold private modes (FAT ignores
  // chmod); unset: DefaultStateFolder(); "" : there is none.
  std::optional<std::string> stateFolder;
  // The runtime folder where earlier versions kept those plaintexts (named
  // to the person when something is left there); unset: $XDG_RUNTIME_DIR.
  std::optional<std::string> runtimeFolder;
  // Whether a folder's file system keeps the private modes of a folder and a
  // file made in it; null: HoldsPrivateModes. Tests put in a file system that
  // ignores modes.
  std::function<bool(const std::string&)> privateModesHold;
  // Runs the main dialog modally; null: CSelvaneDlg::DoModal. Tests drive it.
  std::function<int(CSelvaneDlg&)> runDialog;
};

// How start-up ended, for tests and the program's exit code.
enum class StartupOutcome {
  kDialogRan,
  kAlreadyRunning,      // message 2003
  kNoInstanceLock,      // the data folder's lock cannot be taken at all: message 2090
  kNoDataFolder,        // message 2002
  kTempFolderFailed,    // message 2034, or 2092 (the data folder's identity file cannot be read)
  kEnvironmentBroken,   // record exists but cannot be opened: message 2002
  kLockedOut,           // user record deleted
  kNotVerified,         // verification or enrolment ended otherwise
};

class CSelvaneApp {
 public:
  // Fixes the program's language (Japanese or English) from the environment.
  CSelvaneApp();
  // The start-up sequence; the main dialog runs inside. Returns how it ended.
  StartupOutcome InitInstance(const StartupEnvironment& env = {});
};

// Registers the file manager's strings and dialog templates (the main
// dialog's and the about box's over the shared ones).
void RegisterSelvaneResources();

// The exit code of the program for a start-up outcome (0 when the dialog ran).
int ExitCodeFor(StartupOutcome outcome);

}  // namespace filemanager
