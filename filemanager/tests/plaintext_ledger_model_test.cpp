// The plaintext ledger as a model: random sequences of what happens to opened
// files (a program writes, saves a copy beside, holds the file open, ends;
// the replace question and the start-up question answered either way; Exit;
// a kill at any step; emergency sessions, lock-outs and new registrations)
// drive the file manager's window-free core: the ledger, the decryption into
// its folders, the encryption back, and the settlements the dialog and the
// edit watch themselves call at a start, at Exit and when a program ends
// (plaintext_settlement.h). After every step the test checks:
//
//   every byte a program wrote into a plaintext or beside it is either in the
//   encrypted file (which reads back equal under a key it was written with),
//   in an encrypted copy beside it, or still on disk in its private folder (a
//   backup an editor left may go only when its bytes are a version that was
//   stored encrypted); at every point where a session names what it keeps
//   (Exit, start-up), such a file is named, and with it the plaintext of its
//   folder; a folder whose file a program holds open is never removed;
//   nothing outside the temporary folder changes except the encrypted files
//   themselves and new copies beside them; and an encrypted file never goes
//   back to an older version: it is replaced only by a plaintext that started
//   from exactly what it holds, under the current key.
//
// The same file is opened again in later sessions while an earlier session's
// plaintext of it is still kept (its program still running, or its change
// kept after a No), and the programs end in any order.
//
// A session of the emergency KeyGlyph opens, saves back and settles the
// file of its decoy key like any session, in folders of its own; the test
// checks that it never removes or records over a folder an earlier session
// left, names nothing but its own, and that no start of the real key ever
// offers to send a decoy plaintext back.
//
// Programs also do what editors do besides saving: replace the plaintext by
// a new file renamed over it, make it read-only, delete it, make a
// subfolder, plant links that lead out of the folder, save leaving a backup
// beside the plaintext (of the version before, of an older version stored
// encrypted, or of a draft stored nowhere); and a drag-out puts
// copies into folders of their own, which a drop target may then change.
// The test counts what the sequences did and fails when a kind of event
// never reached the state it is meant to test, so that it cannot pass by
// doing nothing.
//
// Where plaintexts cannot stay on the stick they share one lasting place,
// named by the data folder's identity; at some step the stick (mounted
// through FUSE, so that both sticks' file systems have one identity) is
// copied, with its identity and runs, while its session may be running,
// and from then on the two data folders' sessions run at once and one after
// the other, each killed or ended at any step. Their ledgers are separate
// objects, as separate processes are, each with the locks of its folders.
// The invariant adds: nothing of the other data folder's own sessions, and
// nothing of a session that runs (other than the acting one), is removed,
// recorded over, offered or sent back, or named (a folder without a record,
// whose owner cannot be told, excepted: it is kept and named by any); and
// changes go only into the acting data folder's own stick.
//
// Besides, another stick made from the same image, which holds no data
// folder, is mounted beside them (one identity again), unmounted and
// mounted anew at any step (each mount a new one, as a stick plugged in
// again); the session acting opens its files through its mount. The
// invariant adds: a change never lands where the file there is not the
// version it began from without the person's Yes. It goes back through the
// mount its file was reached through while that mount stays, and never onto
// a data folder's stick; through a later mount of that stick (or of a byte
// copy of it) only over exactly the version it began from, after a Yes to
// a question that names the folder and says it was attached again; and
// otherwise it is kept and named like any change that cannot go back. A
// third stick has a file system of its own (its own UUID, unrelated to the
// data folders'): it is unmounted, mounted anew at its place, or swapped for
// its byte copy (the same UUID, the files with their times; now and then a
// copy made at an earlier swap, older than the stick) mounted at another
// path, at any step; the same holds for it and its copy. A folder of the
// machine's own disk (a fixed SATA disk) holds files too: the session
// acting opens them, and their changes go back like any other.
//
// The sequences run twice: as the kernel here gives mounts unique ids, and as
// a kernel before 6.8 gives none. There a mount is named by the attachment of
// the disk behind it: the stick of its own file system is a USB disk whose
// sequence number is new at every mount (as the kernel numbers each plugging
// in), and the machine's disk has none (a kernel before 5.15) but is fixed;
// the FUSE stick is told again by the mount watch, which looks at the table
// after every change of it, as the kernel's report makes it do. The
// invariant is the same: changes go back to the FUSE stick while its mount
// stays.
//
// The running programs are other processes: a kill or an Exit of Selvane
// leaves them running, writing and holding files. "Who holds files open" is
// the ledger's seam, faked here; the real one is tested beside the ledger.
//
// Some programs are editors that hold nothing open between saves (as most
// do): the session that starts one knows its process and records it (as the
// edit watch does when it launches a program, and again at Exit); the editor
// runs on after an Exit or a kill, saves and ends at any later step, and a
// start hands its copy to the new session's watch while it runs. "Which
// recorded editors run" is the ledger's seam too, faked here (the real one,
// with real processes and ids used again, is tested beside the ledger). The
// invariant adds: nothing an editor still runs on is removed (so none of its
// saves fails or is lost), and a start names what it keeps for one.
//
// SELV_LEDGER_MODEL_SEQUENCES sets the number of sequences (1,500 by
// default, 400 under the sanitizers), SELV_LEDGER_MODEL_SEED the first seed; a failure prints the seed
// that reproduces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/data_folder_id.h"
#include "filemanager/decrypt_file.h"
#include "filemanager/drag_out.h"
#include "filemanager/edit_watch.h"
#include "filemanager/plaintext_ledger.h"
#include "filemanager/plaintext_settlement.h"
#include "filemanager/questions.h"
#include "filemanager/reencrypt.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/mount_watch.h"
#include "platform/tests/fake_block_devices.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;

// The replace question, answered by the sequence.
class CoinQuestions : public DropQuestions {
 public:
  explicit CoinQuestions(std::mt19937& rng) : m_rng(rng) {}
  int AskReplace(const std::string&, const std::string& folder, unsigned char, bool attachedAgain) override {
    const int answer = m_rng() % 3 == 0 ? CONFIRM_NO : CONFIRM_YES;
    if (attachedAgain) askedAttachedAgain = true;
    if (attachedAgain && !folder.empty() && answer == CONFIRM_YES) yesToAttachedAgain = true;
    return answer;
  }
  bool askedAttachedAgain = false;
  // The person said Yes to a question that named the folder and said its
  // stick was attached again.
  bool yesToAttachedAgain = false;
  int AskCreateFolder(const std::string&) override { return CONFIRM_CANCEL; }
  int AskInaccessible(const std::string&) override { return CONFIRM_CANCEL; }
  int AskLongName(const std::string&, int) override { return CONFIRM_CANCEL; }

 private:
  std::mt19937& m_rng;
};

// A program started on a plaintext; it outlives the session that started it.
struct Program {
  std::string folder, plaintext, encrypted;
  // What the plaintext started from: the encrypted file's content when it
  // was decrypted or last saved (on the stick it was opened from).
  std::string baseline;
  std::string lastWrite;  // the plaintext's last-write time right after decryption, as the watch takes it
  bool running = true;
  bool watched = true;  // the session that started it still runs
  bool reopened = false;  // opened while an earlier plaintext of the same file was still kept
  int copies = 0;
  bool decoy = false;  // opened by an emergency session, under the decoy key
  int stick = 0;       // the data folder whose session started it
  int outside = -1;     // opened from a stick without a data folder: which one (-1: a data folder's stick)
  int otherMount = -1;  // and through which of its mounts
  bool onCopy = false;  // that mount is of the stick's byte copy
  // The encrypted file's bytes when it was decrypted or last saved: the
  // version the next change begins from.
  std::string versionBytes = {};
  // Every content it was decrypted or saved as, on either stick: a copy of
  // the stick holds one of them, or something the plaintext never was.
  std::set<std::string> lineage = {};
  // An editor that holds nothing open: its process, as its record names it.
  std::optional<EditorProcess> editor = {};
  bool takenByALaterSession = false;  // a start handed it to its watch
};

// Who holds files open, and which recorded editors run (the fake processes
// of the model's editors).
class ModelProbe : public FakeProbe {
 public:
  bool AnyRuns(const std::vector<EditorProcess>& editors) override {
    return std::any_of(editors.begin(), editors.end(), [&](const EditorProcess& e) { return Runs(e); });
  }
  bool Runs(const EditorProcess& e) const { return std::find(running.begin(), running.end(), e) != running.end(); }
  std::vector<EditorProcess> running;
};

// A data folder (on its own stick) and its running session, if any.
struct Stick {
  std::string root, docs, selv;
  std::unique_ptr<PlaintextLedger> ledger;  // the running session's; null when none runs
  int serial = 0;                           // which session of the data folder runs (or ran last)
  bool shared = false;                      // the running session began before the copy: its run is both's
  bool emergency = false;
  bool killPending = false;
  std::size_t key = 0;                                 // index of the registration's key
  std::set<std::string> ownFolders;                    // the folders the running session made
  std::map<std::string, std::string> earlierRecords;  // emergency session: earlier folder -> its record then
};

// Who made a folder of the place: which data folder's which session, and
// whether that session's run is listed by both data folders (it began
// before the copy).
struct Maker {
  int stick = 0;
  int serial = 0;
  bool shared = false;
  unsigned order = 0;  // the how-manieth folder the sequence made
};

using Key = std::array<unsigned char, 32>;

// What the sequences of a run reached, so that a run that tests nothing fails.
struct Reached {
  unsigned opened = 0, written = 0, savedBack = 0, declinedAtStart = 0, keptAtStart = 0, keptAtExit = 0,
           released = 0, heldKept = 0, oddEdits = 0, linksKept = 0, dragsRecorded = 0, dragsReleased = 0,
           killsInside = 0, emergencyExits = 0, decoyOpened = 0, decoySavedBack = 0, decoyKeptAtStart = 0,
           reopenedWhileKept = 0, savedBeside = 0, replacedAfterReopen = 0, backupsOfStored = 0, backupsOfDrafts = 0,
           backupsGone = 0, backupsNamedWithPlaintext = 0, copied = 0, startsBesideARunningSession = 0,
           otherDataFolderLeft = 0, sharedSettledByTheCopy = 0, stopsWithoutRestart = 0;
  // The places without a data folder (OtherStickEvent): the other stick of
  // the same image [0], the stick of a file system of its own [1], the
  // machine's own disk [2] (never unmounted).
  unsigned openedFromOtherStick[3] = {}, savedBackToOtherStick[3] = {}, keptWhileItsMountIsGone[3] = {},
           otherStickMountedAgain[3] = {}, swappedForItsCopyElsewhere = 0;
  // Changes that went back, after the question, to a stick put back [k] or
  // to the byte copy in its place; changes kept because that copy is older.
  unsigned savedAfterAttachedAgain[2] = {}, savedToItsCopy = 0, keptForAnOlderCopy = 0;
  // Editors that hold nothing open.
  unsigned editorsStarted = 0, editorSavesAfterTheirSession = 0, editorsNamedAtStart = 0, editorsTakenAtStart = 0,
           editorsEndedInALaterSession = 0;
};

class LedgerModel {
 public:
  LedgerModel(unsigned seed, Reached* reached, bool uniqueMountIds)
      : m_rng(seed),
        m_reached(*reached),
        m_uniqueMountIds(uniqueMountIds),
        m_mounts(m_dir.MakeDir("machine")),
        m_devices(m_mounts.deviceRoot()) {
    // Two sticks made alike, mounted through FUSE: one identity for both
    // file systems. The second is a copy of the first, made at some step.
    m_sticks.resize(1);
    for (int i = 0; i < 2; ++i) {
      const std::string root = m_dir.Sub("s" + std::to_string(i));
      m_table.push_back(std::to_string(40 + i) + " 22 0:" + std::to_string(50 + i) + " / " + root +
                        " rw - fuse.fusefat fusefat rw");
    }
    // The machine's own disk holds the root file system ("8:1"), and the
    // folder of files of the person on it.
    m_devices.Disk(platform::testing::kSataBus, "sda", "8:0", 0);
    m_devices.Partition("sda", "sda1", "8:1");
    m_outside[2].root = m_dir.MakeDir("home");
    m_outside[2].docs = m_dir.MakeDir("home/docs");
    for (int k = 0; k < 2; ++k) {
      OutsideStick& o = m_outside[k];
      o.root = m_dir.MakeDir("other" + std::to_string(k));
      o.docs = m_dir.MakeDir("other" + std::to_string(k) + "/docs");
    }
    m_outside[1].copyRoot = m_dir.MakeDir("other1-copy");
    m_outside[1].copyDocs = m_dir.MakeDir("other1-copy/docs");
    WriteOtherStickTable();
    S().root = m_dir.MakeDir("s0");
    S().docs = m_dir.MakeDir("s0/docs");
    S().selv = m_dir.MakeDir("s0/selv");
    // The lasting place, named by the data folder's identity, which the copy shares.
    m_temp = m_dir.MakeDir("place");
    ::chmod(m_temp.c_str(), 0700);
    WriteBytes(S().selv + "/selv.ini", "[FOLDER]\n");
    WriteBytes(S().docs + "/outside.txt", "not ours");
    m_keys.push_back(NewKey());
    m_decoy = NewKey();
    MakeEncryptedFile(S().docs + "/d0.txt.tvo", "d0.txt", "decoy content", m_decoy.data());
    m_everStored[S().docs + "/d0.txt.tvo"].insert("decoy content");
    for (int i = 0; i < 3; ++i) {
      const std::string path = S().docs + "/f" + std::to_string(i) + ".txt.tvo";
      MakeEncryptedFile(path, "f" + std::to_string(i) + ".txt", "content " + std::to_string(i), m_keys[0].data());
      m_everStored[path].insert("content " + std::to_string(i));
    }
    m_probe = std::make_shared<ModelProbe>();
    StartSession(kNormal);
  }

  // One random event, then the invariant; false (with a note) on a fault.
  bool Step(int step) {
    m_step = step;
    // Once the copy exists, either data folder's session (or programs) acts.
    m_at = m_rng() % m_sticks.size();
    Guard();
    if (S().killPending || !S().ledger) {
      // The start after a kill inside the last operation, or after an Exit
      // that left the data folder without a session for a while.
      S().killPending = false;
      StartSession(kNormal);
      return Check();
    }
    if (m_rng() % 100 < 8) {
      OtherStickEvent();
      return Check();
    }
    if (m_rng() % 100 < 10) {
      EditorEvent();
      return Check();
    }
    const unsigned what = m_rng() % 100;
    if (m_sticks.size() == 1 && what < 4) {
      Copy();
    } else if (what < 18) {
      Open();
    } else if (what < 38) {
      Write();
    } else if (what < 44) {
      SaveCopyBeside();
    } else if (what < 52) {
      ToggleHold();
    } else if (what < 66) {
      EndProgram();
    } else if (what < 74) {
      OddEdit();
    } else if (what < 80) {
      DragOut();
    } else if (what < 86) {
      Exit();
    } else if (what < 92) {
      Kill();
    } else {
      const unsigned kind = m_rng() % 3;
      Kill();
      if (kind == 0) StartSession(kEmergency);
      if (kind == 1) StartSession(kNewRegistration);
      if (kind == 2) StartSession(kLockOutThenRegister);
    }
    return Check();
  }

  const std::string& problem() const { return m_problem; }
  const std::vector<std::string>& trace() const { return m_trace; }

 private:
  enum SessionKind { kNormal, kEmergency, kNewRegistration, kLockOutThenRegister };

  Key NewKey() {
    Key k;
    for (auto& b : k) b = static_cast<unsigned char>(m_rng());
    return k;
  }

  Stick& S() { return m_sticks[m_at]; }
  const Stick& S() const { return m_sticks[m_at]; }
  Stick* Other() { return m_sticks.size() > 1 ? &m_sticks[1 - m_at] : nullptr; }

  // The second data folder: a copy of the first (its files, its settings
  // and its identity with the runs so far) made while the first's session
  // may be running. From now on the two share the place.
  void Copy() {
    m_trace.push_back("copy of the stick");
    Stick copy;
    copy.root = m_dir.Sub("s1");
    std::filesystem::copy(S().root, copy.root, std::filesystem::copy_options::recursive);
    copy.docs = copy.root + "/docs";
    copy.selv = copy.root + "/selv";
    copy.key = S().key;
    for (const std::string& name : Names(S().docs)) {
      const auto stored = m_everStored.find(S().docs + "/" + name);
      if (stored != m_everStored.end()) m_everStored[copy.docs + "/" + name] = stored->second;
    }
    m_sticks.push_back(std::move(copy));
    ++m_reached.copied;
  }

  // What the acting data folder's session must leave alone during the step:
  // every folder of the other data folder's own sessions, and every folder of
  // a running session that is not the acting one (by its record).
  void Guard() {
    m_guarded.clear();
    for (const auto& [folder, maker] : m_makers) {
      if (!Exists(folder)) continue;
      const Stick& of = m_sticks[maker.stick];
      const bool running = of.ledger && of.serial == maker.serial;
      const bool acting = maker.stick == static_cast<int>(m_at) && maker.serial == S().serial && S().ledger;
      if ((!maker.shared && maker.stick != static_cast<int>(m_at)) || (running && !acting)) {
        const std::string record = folder + "/" + kPlaintextRecordName;
        m_guarded[folder] = Exists(record) ? ReadBytes(record) : std::string();
      }
    }
  }
  bool Guarded(const std::string& path) const {
    return std::any_of(m_guarded.begin(), m_guarded.end(), [&](const auto& g) {
      return path == g.first || path.rfind(g.first + "/", 0) == 0;
    });
  }

  void StartSession(SessionKind kind) {
    m_trace.push_back("start " + std::to_string(kind) + " of stick " + std::to_string(m_at));
    S().ledger = std::make_unique<PlaintextLedger>(m_temp, m_probe);
    ++S().serial;
    S().shared = m_sticks.size() == 1;
    // As the start does where plaintexts cannot stay on the stick: one more
    // run in the data folder's identity, the stick's own mount.
    DataFolderId identity;
    std::string run;
    if (StartDataFolderRun(S().selv, &identity, &run) != RunStart::kStarted && m_problem.empty()) {
      m_problem = "no run could be started on " + S().selv;
    }
    S().ledger->SetRuns(run, identity.runs);
    S().ledger->SetMountTable(m_mountinfo, m_mounts.deviceRoot());
    S().ledger->SetDataFolder(S().selv);
    if (Other() && Other()->ledger) ++m_reached.startsBesideARunningSession;
    // A lock-out deletes the record and ends; the next start registers anew
    // with a new key. The Registration button passes the FileKey on, so a
    // session after it has the same key and asks as any other start.
    const KgResult engine = kind == kEmergency ? KG_EMERGENCY : kind == kLockOutThenRegister ? KG_REGISTERED : KG_OK;
    S().emergency = engine == KG_EMERGENCY;
    S().ledger->SetEmergencySession(S().emergency);
    for (Program& p : m_programs) {
      if (p.stick == static_cast<int>(m_at)) p.watched = false;
    }
    S().ownFolders.clear();
    S().earlierRecords.clear();
    if (S().emergency) {
      // What earlier sessions left must stay as it is while this one runs.
      for (const std::string& name : Names(m_temp)) {
        const std::string record = m_temp + "/" + name + "/" + kPlaintextRecordName;
        S().earlierRecords[m_temp + "/" + name] = Exists(record) ? ReadBytes(record) : std::string();
      }
    }
    if (engine == KG_REGISTERED) {
      m_keys.push_back(NewKey());
      S().key = m_keys.size() - 1;
    }
    std::set<std::string> keptAfterNo;
    // The ledger asks in the order of the folders' names, which are random:
    // each folder's answer is drawn from where it stands in the order the
    // folders were made, so that a seed repeats its sequence.
    const unsigned salt = m_rng();
    const auto ask = [&](const LedgerEntry& e) {
      // Only the real key can send a change back; no other start asks.
      if (engine != KG_OK && m_problem.empty()) m_problem = "a start without the real key asked about " + e.path;
      if (e.record.emergency && m_problem.empty()) m_problem = "a start offered to send back a decoy plaintext " + e.path;
      if (Guarded(e.path) && m_problem.empty()) {
        m_problem = "a start offered to send back what another data folder or a running session holds: " + e.path;
      }
      const auto maker = m_makers.find(e.path);
      if (m_at == 1 && maker != m_makers.end() && maker->second.stick == 0) ++m_reached.sharedSettledByTheCopy;
      if (Coin(salt, e.path) % 4 != 0) return true;
      keptAfterNo.insert(e.path);
      return false;
    };
    // The start settles as the dialog does after the engine's answer (a
    // session of the emergency KeyGlyph: a decoy key, nothing settled).
    const StartSettled settled = SettleStartedSession(*S().ledger, StartSettleAfter(engine), ask);
    if (S().emergency) return;
    TakeStillEdited(settled);
    if (settled.otherDataFolder > 0) ++m_reached.otherDataFolderLeft;
    // No keeps the changed copy: nothing of it may be lost.
    m_reached.declinedAtStart += static_cast<unsigned>(keptAfterNo.size());
    std::set<std::string> named;
    for (const UnsavedFile& f : settled.named) named.insert(f.plaintextPath);
    for (const UnsavedFile& f : settled.named) {
      for (const Program& p : m_programs) {
        if (p.decoy && p.plaintext == f.plaintextPath && m_written.count(p.plaintext)) ++m_reached.decoyKeptAtStart;
      }
    }
    // Sent back in an order drawn by the seed, whatever the folders' names.
    std::vector<LedgerEntry> back = settled.toEncryptBack;
    std::sort(back.begin(), back.end(),
              [&](const LedgerEntry& a, const LedgerEntry& b) { return Order(a.path) < Order(b.path); });
    std::shuffle(back.begin(), back.end(), m_rng);
    for (const LedgerEntry& e : back) {
      // One not saved back stays, and the session names it when it ends.
      if (!EncryptBackAndRelease(e.path + "/" + e.record.plaintextName, e.record.encryptedPath) && S().ledger) {
        Name(S().ledger->Judge(e.path), &named);
      }
      if (!S().ledger) return;  // killed while it saved back
    }
    if (!named.empty()) ++m_reached.keptAtStart;
    CountKeptWhileItsMountIsGone(named);
    CheckNamed(named, "start");
    CheckEditorsNamed(named);
  }

  // --- Editors that hold nothing open between saves ---

  // One of: an editor is started on a file, saves, or ends.
  void EditorEvent() {
    const unsigned kind = m_rng() % 3;
    if (kind == 0) {
      StartEditor();
    } else if (kind == 1) {
      EditorSave();
    } else {
      EndEditor();
    }
  }

  // A file is opened in an editor; the session records its process, as the
  // edit watch does when it has launched it.
  void StartEditor() {
    if (!S().ledger) return;
    const std::size_t before = m_programs.size();
    Open();
    if (m_programs.size() == before || !S().ledger) return;
    Program& p = m_programs.back();
    ++m_editorSerial;
    p.editor = EditorProcess{m_editorSerial, 1000u + static_cast<unsigned>(m_editorSerial),
                             "0b5e55ed-0000-4000-8000-00000000e0d1"};
    m_probe->running.push_back(*p.editor);
    S().ledger->RecordEditors(p.folder, {*p.editor});
    m_trace.push_back("editor " + std::to_string(m_editorSerial) + " on " + p.plaintext);
    ++m_reached.editorsStarted;
  }

  Program* PickEditor() {
    std::vector<Program*> editors;
    for (Program& p : m_programs) {
      if (p.running && p.editor && p.stick == static_cast<int>(m_at)) editors.push_back(&p);
    }
    return editors.empty() ? nullptr : editors[m_rng() % editors.size()];
  }

  // The editor saves into its plaintext: in place, as it holds nothing open
  // (the save fails, and is lost, where its folder is gone).
  void EditorSave() {
    Program* p = PickEditor();
    if (!p) return;
    if (!Exists(p->folder)) {
      m_problem = "the save of a running editor failed: its folder went, " + p->folder;
      return;
    }
    struct stat plain;
    if (::lstat(p->plaintext.c_str(), &plain) == 0 && S_ISLNK(plain.st_mode)) return;
    const std::string content = "typed in the editor " + std::to_string(m_rng());
    ::chmod(p->plaintext.c_str(), 0600);
    WriteBytes(p->plaintext, content);
    m_written[p->plaintext] = content;
    if (!p->watched) ++m_reached.editorSavesAfterTheirSession;
    m_trace.push_back("editor saves " + p->plaintext);
  }

  // Its process ends (the watch that has it settles the plaintext).
  void EndEditor() {
    Program* p = PickEditor();
    if (!p) return;
    if (p->takenByALaterSession && p->watched) ++m_reached.editorsEndedInALaterSession;
    EndProgramOf(p);
  }

  // What the dialog does with the start's stillEdited: the session's watch
  // takes them (a changed one goes back when its editor ends).
  void TakeStillEdited(const StartSettled& settled) {
    for (const LedgerEntry& e : settled.stillEdited) {
      Program* p = ProgramOf(e.path + "/" + e.record.plaintextName);
      if (!p || !p->editor || !m_probe->Runs(*p->editor)) {
        if (m_problem.empty()) m_problem = "a start would watch a copy whose editor does not run: " + e.path;
        continue;
      }
      // Only this data folder's own sessions' programs are followed here.
      if (p->stick != static_cast<int>(m_at)) continue;
      p->watched = true;
      p->takenByALaterSession = true;
      p->lastWrite = e.changed ? std::string() : LastWriteTimeText(p->plaintext);
      ++m_reached.editorsTakenAtStart;
    }
  }

  // A start names every copy it keeps for an editor that still runs (what it
  // may judge: not another data folder's, nor a running session's).
  void CheckEditorsNamed(const std::set<std::string>& named) {
    if (!m_problem.empty() || !S().ledger) return;
    for (const Program& p : m_programs) {
      if (!p.editor || !m_probe->Runs(*p.editor) || p.stick != static_cast<int>(m_at)) continue;
      struct stat st;
      if (::lstat(p.plaintext.c_str(), &st) != 0 || Guarded(p.folder)) continue;
      if (Other() && Other()->ledger && Other()->ledger->MayTouch(p.folder)) continue;
      if (!named.count(p.plaintext)) {
        m_problem = "a start kept the copy of a running editor without a word: " + p.plaintext;
        return;
      }
      ++m_reached.editorsNamedAtStart;
    }
  }

  // At Exit the watch records the editors of what it spares.
  void RecordRunningEditorsAtExit() {
    for (const Program& p : m_programs) {
      if (p.editor && p.running && p.watched && p.stick == static_cast<int>(m_at)) {
        S().ledger->RecordEditors(p.folder, {*p.editor});
      }
    }
  }

  // Nothing an editor still runs on is removed.
  bool CheckEditors() {
    for (const Program& p : m_programs) {
      if (p.editor && m_probe->Runs(*p.editor) && !Exists(p.folder)) {
        m_problem = "the folder of a copy its editor still runs on went: " + p.folder;
        return false;
      }
    }
    return true;
  }

  // Where folder stands in the order the sequence made its folders (0: a
  // folder made by an operation that was killed before the test noted it).
  unsigned Order(const std::string& folder) const {
    const auto maker = m_makers.find(folder);
    return maker == m_makers.end() ? 0 : maker->second.order;
  }
  // A draw for folder that depends on salt and its order, not on its name.
  unsigned Coin(unsigned salt, const std::string& folder) const {
    std::seed_seq seeds{salt, Order(folder)};
    std::mt19937 coin(seeds);
    return static_cast<unsigned>(coin());
  }

  // The key of the running session: the registration's, or the decoy bytes
  // the emergency KeyGlyph releases.
  const Key& CurrentKey() const { return S().emergency ? m_decoy : m_keys[S().key]; }

  // The index of the running session's key: a registration's, or kDecoyKey.
  static constexpr int kDecoyKey = -2;
  int CurrentKeyIndex() const { return S().emergency ? kDecoyKey : static_cast<int>(S().key); }

  // The content of an encrypted file and the index of the key it reads
  // under (kDecoyKey: the decoy bytes; -1: none).
  std::pair<int, std::string> Content(const std::string& encrypted) {
    const auto read = [&](const Key& key) {
      FakeHost host;
      CDecryptReader reader;
      TempDir out;
      DecryptContext context{&reader, key.data(), out.path(), &host};
      const std::string plain = DecryptFileTo(context, encrypted);
      return plain.empty() ? std::optional<std::string>() : std::optional<std::string>(ReadBytes(plain));
    };
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
      if (auto content = read(m_keys[k])) return {static_cast<int>(k), *content};
    }
    if (auto content = read(m_decoy)) return {kDecoyKey, *content};
    return {-1, {}};
  }

  Program* ProgramOf(const std::string& plaintext) {
    for (Program& p : m_programs) {
      if (p.plaintext == plaintext) return &p;
    }
    return nullptr;
  }

  // True when path lies on the copy of the stick.
  bool OnCopy(const std::string& path) const {
    return m_sticks.size() > 1 && path.rfind(m_sticks[1].root + "/", 0) == 0;
  }
  // True when the plaintext of p started from held, the content of the
  // file at target: its own stick's file holds exactly what it was last
  // decrypted or saved as; the copy's file (for a plaintext of the first
  // stick) one of the contents it was decrypted or saved as.
  // The other stick's file is sent back to by sessions of both data
  // folders, each under its own registration's key (one's change may have
  // gone beside it, unrecorded when a kill came): one of the contents too.
  bool StartedFrom(const Program& p, const std::string& target, const std::string& held) const {
    if (OutsideStickOf(target) >= 0) return p.lineage.count(held) > 0;
    if (!OnCopy(target) || p.stick == 1) return held == p.baseline;
    return p.lineage.count(held) > 0;
  }

  // Encrypts back; releases on success. True when the folder may have gone.
  bool EncryptBackAndRelease(const std::string& plaintext, const std::string& encrypted) {
    FakeHost host;
    CoinQuestions questions(m_rng);
    Program* program = ProgramOf(plaintext);
    if (Guarded(plaintext) && m_problem.empty()) {
      m_problem = "sent back what another data folder or a running session holds: " + plaintext;
    }
    // Where the record leads on this session's stick (a plaintext from
    // before the copy goes into the file on the stick of the session).
    std::string target = program ? program->encrypted : encrypted;
    PlaintextRecord record;
    if (ReadPlaintextRecord(S().ledger->FolderOf(plaintext), &record)) {
      const EncryptedLocation located = S().ledger->Locate(record);
      if (located.where != EncryptedWhere::kNotMounted) target = located.path;
    }
    const auto before = Content(target);
    const std::string bytesBefore = Exists(target) ? ReadBytes(target) : std::string();
    const std::set<std::string> namesBefore = NameSet(S().docs);
    const EncryptBackResult r =
        EncryptBack(plaintext, encrypted, &host, &questions, CurrentKey().data(), S().docs, false, m_mountinfo,
                    m_mounts.deviceRoot(), S().selv);
    m_trace.push_back("encrypt back " + plaintext + " (" + target + "): " + std::to_string(static_cast<int>(r.outcome)) +
                      (r.savedInto.empty() ? "" : " into " + r.savedInto));
    const int outside = program ? program->outside : OutsideStickOf(record.encryptedPath);
    const bool fromOtherStick = outside >= 0;
    if (r.outcome == ReencryptOutcome::kSaved && m_problem.empty() && !fromOtherStick &&
        r.savedInto.rfind(S().docs + "/", 0) != 0) {
      m_problem = "changes went into another data folder's stick: " + r.savedInto;
    }
    if (fromOtherStick && program && m_problem.empty() && questions.askedAttachedAgain) {
      const OutsideStick& o = m_outside[outside];
      if (program->otherMount == o.epoch && (program->onCopy ? o.copyMounted : o.mounted)) {
        m_problem = "a mount that stayed was taken for one attached again: " + program->encrypted;
      }
    }
    if (r.outcome == ReencryptOutcome::kSaved && fromOtherStick) {
      CheckSavedToOtherStick(program, outside, r.savedInto, target, bytesBefore, questions.yesToAttachedAgain);
    }
    if (r.outcome == ReencryptOutcome::kFailed && r.notItsDisk && program && program->outside == 1 &&
        m_outside[1].copyMounted) {
      const std::string onCopy = m_outside[1].copyDocs + program->encrypted.substr(program->encrypted.rfind('/'));
      if (Exists(onCopy) && ReadBytes(onCopy) != program->versionBytes) ++m_reached.keptForAnOlderCopy;
    }
    if (r.outcome == ReencryptOutcome::kSaved && m_problem.empty()) {
      const std::string saved = Content(r.savedInto).second;
      if (r.savedInto == target) {
        // Replaced: only what the plaintext started from, under the current key.
        if (Exists(target) && !bytesBefore.empty() &&
            (before.first != CurrentKeyIndex() || !program || !StartedFrom(*program, target, before.second))) {
          m_problem = "an encrypted file went back to an older version: " + target + " held \"" + before.second +
                      "\" (key " + std::to_string(before.first) + "), the plaintext started from \"" +
                      (program ? program->baseline : std::string("?")) + "\"";
        }
        if (program && program->reopened) ++m_reached.replacedAfterReopen;
      } else {
        // Beside: a new file; the one it was not written over is as it was.
        if (namesBefore.count(r.savedInto.substr(r.savedInto.rfind('/') + 1)) ||
            (Exists(target) ? ReadBytes(target) : std::string()) != bytesBefore) {
          m_problem = "writing beside " + target + " touched an existing file";
        }
        ++m_reached.savedBeside;
      }
      if (program) {
        program->encrypted = r.savedInto;
        program->versionBytes = ReadBytes(r.savedInto);
        if (!OnCopy(r.savedInto) || program->stick == 1) program->baseline = saved;
        program->lineage.insert(saved);
      }
    }
    if (r.outcome == ReencryptOutcome::kSaved) {
      const std::string now = ReadBytes(plaintext);
      if (InEncryptedFile(plaintext, now)) {
        // Stored in the file written (the one it came from, or a new one beside).
        m_everStored[encrypted].insert(now);
        if (!r.savedInto.empty()) m_everStored[r.savedInto].insert(now);
      }
      // These bytes are in the encrypted file now; a later edit of it is the person's.
      const auto written = m_written.find(plaintext);
      if (written != m_written.end() && InEncryptedFile(plaintext, written->second)) m_written.erase(written);
      ++m_reached.savedBack;
      if (S().emergency) ++m_reached.decoySavedBack;
    }
    // Killed after the encrypted file was written, before the ledger noted it.
    if (KilledInside()) return false;
    SettleEncryptBack(*S().ledger, plaintext, r, false);
    return r.outcome == ReencryptOutcome::kSaved || r.outcome == ReencryptOutcome::kGone;
  }

  void Open() {
    if (!S().ledger) return;
    std::string encrypted;
    if (S().emergency) {
      // An emergency session lists only the file of its decoy key.
      encrypted = S().docs + "/d0.txt.tvo";
    } else {
      // One of the three files, or now and then a copy beside one.
      std::vector<std::string> files;
      for (const std::string& name : NameSet(S().docs)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tvo") == 0 && name[0] == 'f') {
          files.push_back(S().docs + "/" + name);
        }
      }
      std::sort(files.begin(), files.end());
      encrypted =
          m_rng() % 5 == 0 ? files[m_rng() % files.size()] : S().docs + "/f" + std::to_string(m_rng() % 3) + ".txt.tvo";
    }
    bool reopened = false;
    for (const Program& p : m_programs) {
      if (p.watched && p.running && p.encrypted == encrypted) return;  // "is being edited"
      // A plaintext of it from an earlier session (or kept after a No) is still there.
      if (p.encrypted == encrypted && Exists(p.plaintext)) reopened = true;
    }
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, CurrentKey().data(), {}, &host};
    const std::string plaintext =
        DecryptForOpening(*S().ledger, context, encrypted, encrypted.substr(encrypted.rfind('/') + 1));
    m_trace.push_back("open " + encrypted + " -> " + plaintext);
    if (plaintext.empty()) return;
    if (KilledInside()) return;  // decrypted and recorded; no program was started
    const std::string folder = S().ledger->FolderOf(plaintext);
    Program p{folder, plaintext, encrypted, ReadBytes(plaintext), LastWriteTimeText(plaintext)};
    p.lineage.insert(p.baseline);
    p.reopened = reopened;
    p.decoy = S().emergency;
    p.stick = static_cast<int>(m_at);
    m_makers[folder] = {p.stick, S().serial, S().shared, ++m_made};
    m_programs.push_back(std::move(p));
    S().ownFolders.insert(folder);
    ++m_reached.opened;
    if (S().emergency) ++m_reached.decoyOpened;
    if (reopened) ++m_reached.reopenedWhileKept;
  }

  Program* PickRunning() {
    std::vector<Program*> running;
    for (Program& p : m_programs) {
      if (p.running && p.stick == static_cast<int>(m_at)) running.push_back(&p);
    }
    return running.empty() ? nullptr : running[m_rng() % running.size()];
  }

  void Write() { WriteInto(PickRunning()); }
  void WriteInto(Program* p) {
    if (!p) return;
    struct stat st;
    // A program cannot save into a folder that was removed (it did not hold the file).
    if (::lstat(p->folder.c_str(), &st) != 0) return;
    std::string content = "edit " + std::to_string(m_rng());
    if (m_rng() % 4 == 0) content = ReadBytes(p->plaintext);  // saved without a change
    struct stat plain;
    // A plaintext made a link: the editor saves through the link, which is
    // not the person's writing into the plaintext.
    if (::lstat(p->plaintext.c_str(), &plain) == 0 && S_ISLNK(plain.st_mode)) return;
    ::chmod(p->plaintext.c_str(), 0600);  // "the file is read-only; write anyway?"
    WriteBytes(p->plaintext, content);
    m_written[p->plaintext] = content;
    ++m_reached.written;
    m_trace.push_back("write " + p->plaintext);
  }

  void SaveCopyBeside() {
    Program* p = PickRunning();
    struct stat st;
    if (!p || ::lstat(p->folder.c_str(), &st) != 0) return;
    const std::string copy = p->folder + "/copy " + std::to_string(++p->copies) + ".txt";
    const std::string content = "copy " + std::to_string(m_rng());
    WriteBytes(copy, content);
    m_beside[copy] = content;
    m_trace.push_back("save as " + copy);
  }

  // What editors do besides writing in place.
  void OddEdit() {
    Program* p = PickRunning();
    struct stat st;
    if (!p || ::lstat(p->folder.c_str(), &st) != 0) return;
    const unsigned kind = m_rng() % 7;
    const std::string n = std::to_string(++p->copies);
    if (kind == 6) {
      // Saved, leaving a backup beside: of the version before the save, of
      // an older version stored encrypted, or of a draft stored nowhere.
      struct stat plain;
      if (::lstat(p->plaintext.c_str(), &plain) != 0 || !S_ISREG(plain.st_mode)) return;
      const std::set<std::string>& stored = m_everStored[p->encrypted];
      std::string backup = ReadBytes(p->plaintext);
      const unsigned choice = m_rng() % 3;
      if (choice == 1 && !stored.empty()) backup = *std::next(stored.begin(), static_cast<long>(m_rng() % stored.size()));
      if (choice == 2) backup = "draft " + std::to_string(m_rng());
      WriteBytes(p->plaintext + "~", backup);
      m_backups[p->plaintext + "~"] = {backup, p->encrypted};
      ++(EverStored(backup) ? m_reached.backupsOfStored : m_reached.backupsOfDrafts);
      const std::string content = "saved with a backup " + std::to_string(m_rng());
      ::chmod(p->plaintext.c_str(), 0600);
      WriteBytes(p->plaintext, content);
      m_written[p->plaintext] = content;
      m_trace.push_back("save leaving a backup " + p->plaintext + "~" + (EverStored(backup) ? " (stored)" : ""));
    } else if (kind == 0) {
      // Saved as a new file renamed over the plaintext (a new inode).
      const std::string content = "renamed over " + std::to_string(m_rng());
      const std::string temporary = p->folder + "/.save-" + n;
      WriteBytes(temporary, content);
      if (::rename(temporary.c_str(), p->plaintext.c_str()) != 0) return;
      m_written[p->plaintext] = content;
      m_trace.push_back("rename over " + p->plaintext);
    } else if (kind == 1) {
      ::chmod(p->plaintext.c_str(), 0400);
      m_trace.push_back("read-only " + p->plaintext);
    } else if (kind == 2) {
      // The person deleted it in the program: nothing of it is to be kept.
      if (::unlink(p->plaintext.c_str()) != 0) return;
      m_written.erase(p->plaintext);
      m_trace.push_back("delete " + p->plaintext);
    } else if (kind == 3) {
      const std::string sub = p->folder + "/sub " + n;
      ::mkdir(sub.c_str(), 0700);
      const std::string content = "in a subfolder " + std::to_string(m_rng());
      WriteBytes(sub + "/inner.txt", content);
      m_beside[sub + "/inner.txt"] = content;
      m_trace.push_back("subfolder " + sub);
    } else if (kind == 4) {
      // Links leading out of the private folder, to a file and to a folder.
      const std::string toFile = p->folder + "/link " + n, toFolder = p->folder + "/folder link " + n;
      if (::symlink((S().docs + "/outside.txt").c_str(), toFile.c_str()) != 0 ||
          ::symlink(S().docs.c_str(), toFolder.c_str()) != 0) {
        return;
      }
      m_links.insert(toFile);
      m_links.insert(toFolder);
      m_trace.push_back("links planted in " + p->folder);
    } else {
      // The plaintext itself made a link to a file outside.
      ::unlink(p->plaintext.c_str());
      if (::symlink((S().docs + "/outside.txt").c_str(), p->plaintext.c_str()) != 0) return;
      m_written.erase(p->plaintext);
      m_trace.push_back("plaintext made a link " + p->plaintext);
    }
    ++m_reached.oddEdits;
  }

  // A drag-out: copies in a folder of their own; now and then a drop target
  // changes a copy in place, or the old drag folders are cleared.
  void DragOut() {
    if (!S().ledger) return;
    const unsigned kind = m_rng() % 3;
    if (kind == 0) {
      const std::string folder = S().ledger->CreateFolder(FolderKind::kDrag);
      m_trace.push_back("drag out into " + folder);
      if (folder.empty()) return;
      S().ownFolders.insert(folder);
      m_makers[folder] = {static_cast<int>(m_at), S().serial, S().shared, ++m_made};
      const unsigned i = m_rng() % 3;
      const std::string name = "f" + std::to_string(i) + ".txt";
      WriteBytes(folder + "/" + name, "content " + std::to_string(i));
      if (KilledInside()) return;  // written, not recorded
      if (S().ledger->RecordDrag(folder, {name})) {
        m_drags.push_back(folder + "/" + name);
        ++m_reached.dragsRecorded;
      }
    } else if (kind == 1) {
      if (m_drags.empty()) return;
      const std::string copy = m_drags[m_rng() % m_drags.size()];
      if (!Exists(copy)) return;
      const std::string content = "dropped and changed " + std::to_string(m_rng());
      WriteBytes(copy, content);
      m_beside[copy] = content;  // no longer a copy of anything encrypted
      m_trace.push_back("drop target changed " + copy);
    } else {
      m_trace.push_back("old drag folders cleared");
      RemoveOldDragFolders(*S().ledger, std::chrono::seconds(0));
      for (const std::string& copy : m_drags) {
        if (!Exists(copy.substr(0, copy.rfind('/')))) ++m_reached.dragsReleased;
      }
      std::erase_if(m_drags, [](const std::string& copy) { return !Exists(copy); });
    }
  }

  void ToggleHold() {
    Program* p = PickRunning();
    struct stat st;
    if (!p || ::lstat(p->folder.c_str(), &st) != 0) return;
    if (m_probe->held.count(p->folder)) {
      m_probe->held.erase(p->folder);
    } else {
      m_probe->held.insert(p->folder);
    }
    m_trace.push_back("hold toggled " + p->folder);
  }

  // The program ends; a session that watches it settles its plaintext.
  void EndProgram() { EndProgramOf(PickRunning()); }
  void EndProgramOf(Program* p) {
    if (!p) return;
    p->running = false;
    if (p->editor) std::erase(m_probe->running, *p->editor);
    m_probe->held.erase(p->folder);
    m_trace.push_back("end " + p->plaintext);
    if (!p->watched || !S().ledger) return;
    SettleEnded(*p);
  }

  // What the edit watch does with the plaintext of a program that ended:
  // written since it was opened -> back into its encrypted file; otherwise
  // the folder goes to the gate.
  void SettleEnded(const Program& p) {
    if (WrittenSinceOpened(p.plaintext, p.lastWrite)) {
      EncryptBackAndRelease(p.plaintext, p.encrypted);
      return;
    }
    RetireEndedPlaintext(*S().ledger, p.plaintext);
    if (!Exists(p.folder)) ++m_reached.released;
  }

  void Exit() {
    if (!S().ledger) return;
    m_trace.push_back("exit");
    RecordRunningEditorsAtExit();
    // What ended goes back first, then the gate, sparing running programs.
    // (A program the session watched and saw end was settled when it
    // ended; one that ended unseen, in an earlier session, is not watched.)
    std::set<std::string> running;
    for (const Program& p : m_programs) {
      if (p.watched && p.running && p.stick == static_cast<int>(m_at)) running.insert(p.folder);
    }
    std::set<std::string> named;
    for (const UnsavedFile& f : SettleAtExit(*S().ledger, [&](const std::string& f) { return running.count(f) > 0; })) {
      named.insert(f.plaintextPath);
    }
    for (const std::string& folder : running) {
      if (Exists(folder)) ++m_reached.heldKept;
    }
    if (!named.empty()) ++m_reached.keptAtExit;
    CheckNamed(named, "exit");
    if (S().emergency) ++m_reached.emergencyExits;
    S().ledger.reset();
    // Once there are two, a data folder may stay without a session a while:
    // the other's sessions run alone, then the two one after the other.
    if (m_sticks.size() > 1 && m_rng() % 4 == 0) {
      ++m_reached.stopsWithoutRestart;
      return;
    }
    StartSession(kNormal);
  }

  void Kill() {
    m_trace.push_back("kill");
    S().ledger.reset();
    StartSession(kNormal);
  }

  // Now and then Selvane is killed in the middle of an operation (also while
  // a start settles). The caller returns at once: the rest of the operation
  // never happens.
  bool KilledInside() {
    if (m_rng() % 10 != 0) return false;
    ++m_reached.killsInside;
    m_trace.push_back("killed inside the operation");
    S().ledger.reset();
    S().killPending = true;
    return true;
  }

  // The files a session names for a kept entry.
  static void Name(const LedgerEntry& entry, std::set<std::string>* named) {
    for (const UnsavedFile& f : FilesToName(entry)) named->insert(f.plaintextPath);
  }

  // What a session names must include every file holding bytes of a program
  // that are in no encrypted file, and with any file of a folder, the
  // plaintext of that folder. An emergency session names only what is in
  // its own folders, and all of it.
  void CheckNamed(const std::set<std::string>& named, const char* where) {
    if (!m_problem.empty()) return;
    // Not what another data folder or a running session holds (those it
    // leaves alone, unnamed), and what the other data folder's session took
    // is that session's to name.
    const auto concerns = [&](const std::string& path) {
      const std::string folder = S().ledger ? S().ledger->FolderOf(path) : std::string();
      const bool theirs = Other() && Other()->ledger && Other()->ledger->MayTouch(folder);
      return (!S().emergency || OwnFolderHolds(path)) && !Guarded(path) && !theirs;
    };
    for (const auto& [path, backup] : m_backups) {
      if (concerns(path) && Exists(path) && !EverStored(backup.first) && !named.count(path)) {
        m_problem = std::string(where) + " did not name the backup " + path;
      }
    }
    for (const std::string& file : named) {
      for (const Program& p : m_programs) {
        if (file.rfind(p.folder + "/", 0) != 0 || file == p.plaintext) continue;
        struct stat st;
        if (::lstat(p.plaintext.c_str(), &st) != 0) continue;
        if (!named.count(p.plaintext)) {
          m_problem = std::string(where) + " named " + file + " but not the plaintext beside it";
        } else if (m_backups.count(file)) {
          ++m_reached.backupsNamedWithPlaintext;
        }
      }
    }
    for (const auto& [path, content] : m_written) {
      if (concerns(path) && Exists(path) && ReadBytes(path) == content && !InEncryptedFile(path, content) &&
          !named.count(path)) {
        m_problem = std::string(where) + " did not name " + path;
      }
    }
    for (const auto& [path, content] : m_beside) {
      if (concerns(path) && !named.count(path)) m_problem = std::string(where) + " did not name " + path;
    }
    for (const std::string& link : m_links) {
      if (concerns(link) && !named.count(link)) m_problem = std::string(where) + " did not name the link " + link;
    }
    for (const std::string& path : named) {
      if (S().emergency && !OwnFolderHolds(path)) m_problem = std::string(where) + " of an emergency session named " + path;
      // A folder without a record cannot tell whose it is: every session
      // that shares the place names it (and none deletes it).
      const std::string folder = S().ledger ? S().ledger->FolderOf(path) : std::string();
      if (Guarded(path) && Exists(folder + "/" + kPlaintextRecordName)) {
        m_problem = std::string(where) + " named what another data folder or a running session holds: " + path;
      }
    }
  }

  bool OwnFolderHolds(const std::string& path) const {
    return std::any_of(S().ownFolders.begin(), S().ownFolders.end(),
                       [&](const std::string& folder) { return path.rfind(folder + "/", 0) == 0; });
  }

  // True when an encrypted file of the folder (the one the plaintext came
  // from, or a copy beside it) holds content under a key it was written with.
  bool InEncryptedFile(const std::string& plaintext, const std::string& content) {
    if (!ProgramOf(plaintext)) return false;
    FileState state;
    // The digest of the content, taken from a scratch copy.
    const std::string scratch = m_dir.Sub("scratch");
    WriteBytes(scratch, content);
    if (!TakeFileState(scratch, &state)) return false;
    std::vector<std::string> docs;
    for (const OutsideStick& o : m_outside) {
      docs.push_back(o.docs);
      if (!o.copyDocs.empty()) docs.push_back(o.copyDocs);
    }
    for (const Stick& stick : m_sticks) docs.push_back(stick.docs);
    for (const std::string& folder : docs) {
      for (const std::string& name : NameSet(folder)) {
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".tvo") != 0) continue;
        for (const Key& k : m_keys) {
          if (EncryptedFileHolds(folder + "/" + name, k.data(), state)) return true;
        }
        if (EncryptedFileHolds(folder + "/" + name, m_decoy.data(), state)) return true;
      }
    }
    return false;
  }

  static std::set<std::string> NameSet(const std::string& folder) {
    const std::vector<std::string> names = Names(folder);
    return {names.begin(), names.end()};
  }

  // The three files, the decoy key's file, outside.txt, and copies beside them.
  static bool OnlyOursInDocs(const std::string& docs) {
    std::vector<std::string> names = Names(docs);
    std::erase_if(names, [](const std::string& n) {
      return n.size() > 2 && (n[0] == 'f' || n[0] == 'd') && n.rfind(" (changes of ", 2) == 2 && n.size() > 22 &&
             n.compare(n.size() - 9, 9, ").txt.tvo") == 0;
    });
    return names ==
           std::vector<std::string>{"d0.txt.tvo", "f0.txt.tvo", "f1.txt.tvo", "f2.txt.tvo", "outside.txt"};
  }

  // True when content was stored encrypted at some time, in any file.
  bool EverStored(const std::string& content) const {
    return std::any_of(m_everStored.begin(), m_everStored.end(),
                       [&](const auto& file) { return file.second.count(content) > 0; });
  }

  bool Check() {
    if (!m_problem.empty() || !CheckEditors()) return false;
    for (const auto& [path, content] : m_written) {
      if (Exists(path) && ReadBytes(path) == content) continue;
      if (InEncryptedFile(path, content)) continue;
      // A later write replaced it (m_written holds the latest), so this is a loss.
      m_problem = "the bytes written into " + path + " are lost";
      return false;
    }
    for (const auto& [path, content] : m_beside) {
      if (!Exists(path) || ReadBytes(path) != content) {
        m_problem = "the file saved beside, " + path + ", is lost";
        return false;
      }
    }
    for (auto it = m_backups.begin(); it != m_backups.end();) {
      const auto& [path, backup] = *it;
      if (Exists(path) && ReadBytes(path) == backup.first) {
        ++it;
        continue;
      }
      // Gone (or changed, which only its editor does): only a version that was stored encrypted may go.
      if (!EverStored(backup.first)) {
        m_problem = "the backup " + path + " of a version stored nowhere is lost";
        return false;
      }
      ++m_reached.backupsGone;
      it = m_backups.erase(it);
    }
    for (const std::string& link : m_links) {
      struct stat st;
      if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        m_problem = "a link a program planted went: " + link;
        return false;
      }
      ++m_reached.linksKept;
    }
    for (const std::string& folder : m_probe->held) {
      struct stat st;
      if (::lstat(folder.c_str(), &st) != 0) {
        m_problem = "a folder whose file is held open went: " + folder;
        return false;
      }
    }
    // What an earlier session left is neither removed nor recorded over
    // while an emergency session runs (the other data folder's session may
    // settle what it shares: seen anew after its steps).
    for (std::size_t i = 0; i < m_sticks.size(); ++i) {
      for (auto it = m_sticks[i].earlierRecords.begin(); it != m_sticks[i].earlierRecords.end();) {
        const std::string path = it->first + "/" + kPlaintextRecordName;
        const std::string now = Exists(path) ? ReadBytes(path) : std::string();
        if (i != m_at) {
          if (!Exists(it->first)) {
            it = m_sticks[i].earlierRecords.erase(it);
            continue;
          }
          it->second = now;
        } else if (!Exists(it->first) || now != it->second) {
          m_problem = "an emergency session changed what an earlier session left: " + it->first;
          return false;
        }
        ++it;
      }
    }
    // Nothing another data folder or a running session holds was removed or
    // recorded over.
    for (const auto& [folder, record] : m_guarded) {
      const std::string path = folder + "/" + kPlaintextRecordName;
      if (!Exists(folder) || (Exists(path) ? ReadBytes(path) : std::string()) != record) {
        m_problem = "a session of stick " + std::to_string(m_at) +
                    " removed or recorded over what another data folder or a running session holds: " + folder;
        return false;
      }
    }
    if (!CheckOtherSticks()) return false;
    for (const Stick& stick : m_sticks) {
      if (ReadBytes(stick.docs + "/outside.txt") != "not ours" || !OnlyOursInDocs(stick.docs) ||
          Names(stick.selv) != std::vector<std::string>{".selvane-id", "selv.ini"}) {
        m_problem = "something outside the private folders changed";
        return false;
      }
    }
    return true;
  }

  // The sticks without a data folder, each mount listed or not, with a new
  // device number at each mount (a stick plugged in again, or its byte copy
  // plugged in in its place): the other stick made from the same image as
  // the data folders' (one identity), and a stick of its own UUID, whose
  // byte copy may be mounted at another path instead.
  void WriteOtherStickTable() {
    std::vector<std::string> lines = m_table;
    if (m_outside[0].mounted) {
      lines.push_back("42 22 0:" + std::to_string(60 + m_outside[0].epoch) + " / " + m_outside[0].root +
                      " rw - fuse.fusefat fusefat rw");
    }
    const OutsideStick& own = m_outside[1];
    const std::string minor = std::to_string(32 + own.epoch % 200);
    // USB disks, numbered anew at every plugging in (the copy's numbers
    // apart from the stick's).
    const std::uint64_t sequence = 100 + 2 * static_cast<std::uint64_t>(own.epoch);
    if (own.mounted) {
      m_devices.Disk(platform::testing::kUsbBus, "sdc" + minor, "8:" + minor, sequence, true);
      lines.push_back(Numbered(43, m_mounts.Stick(kOwnUuid, "sdc" + minor, "8:" + minor, own.root)));
    }
    if (own.copyMounted) {
      m_devices.Disk(platform::testing::kUsbBus, "sdd" + minor, "65:" + minor, sequence + 1, true);
      lines.push_back(Numbered(44, m_mounts.Stick(kOwnUuid, "sdd" + minor, "65:" + minor, own.copyRoot)));
    }
    m_mountinfo = m_mounts.Table("mountinfo", lines);
    // The kernel would report the change: the watch looks.
    platform::MountWatchOf(m_mountinfo).Look();
  }

  // A mount line with its table id set: each mount listed at once has its own.
  static std::string Numbered(int id, const std::string& line) {
    return std::to_string(id) + line.substr(line.find(' '));
  }

  // Something about a stick without a data folder: the acting session opens
  // one of its files, or it is unmounted, or mounted again (or, the stick of
  // its own file system, swapped for its byte copy at another path). The
  // machine's own disk stays: a file of it is opened.
  void OtherStickEvent() {
    // Now and then the stick of a file being edited is pulled and put back
    // while its program runs; the program saves and ends then.
    if (m_rng() % 3 == 0) {
      for (Program& p : m_programs) {
        if (p.outside >= 0 && p.outside < 2 && p.running && p.watched && p.stick == static_cast<int>(m_at) &&
            m_outside[p.outside].mounted && !m_outside[p.outside].copyMounted) {
          if (p.outside == 1 && m_rng() % 2 == 0) {
            SwapForCopy(&p);
          } else {
            PutBack(p.outside, &p);
          }
          return;
        }
      }
    }
    const int k = static_cast<int>(m_rng() % 3);
    OutsideStick& o = m_outside[k];
    if (k == 2 || m_rng() % 5 < 3) {
      OpenFromOtherStick(k);
      return;
    }
    if (k == 1 && o.mounted && m_rng() % 2 == 0) {
      SwapForCopy(nullptr);
      return;
    } else if (o.mounted && !o.copyMounted && m_rng() % 2 == 0) {
      PutBack(k, nullptr);
      return;
    } else {
      o.mounted = !o.mounted;
      o.copyMounted = false;
      if (o.mounted) {
        ++o.epoch;
        ++m_reached.otherStickMountedAgain[k];
      }
      m_trace.push_back(o.root + (o.mounted ? " mounted again" : " unmounted"));
    }
    WriteOtherStickTable();
  }

  // The stick of its own file system unplugged, and its byte copy plugged
  // in: mounted at another path. A byte copy holds the files with their
  // times; now and then it is the copy made at an earlier swap, or one
  // made when the stick held an older version of its files. The program
  // editing (if given) saves and ends then.
  void SwapForCopy(Program* editing) {
    OutsideStick& o = m_outside[1];
    o.mounted = false;
    o.copyMounted = true;
    ++o.epoch;
    // A copy that took a change is the person's: never made anew.
    if (!o.copyTookChanges && (o.copyBytes.empty() || m_rng() % 2 == 0)) {
      const bool older = m_rng() % 2 == 0;
      std::filesystem::remove_all(o.copyDocs);
      std::filesystem::create_directories(o.copyDocs);
      for (const auto& [file, bytes] : FilesIn(o.docs)) {
        const std::string copy = o.copyDocs + file.substr(file.rfind('/'));
        if (older) {
          MakeEncryptedFile(copy, "g.txt", "an older g", CurrentKey().data());
          continue;
        }
        std::filesystem::copy_file(file, copy);
        struct stat st;
        ::stat(file.c_str(), &st);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
      }
      o.copyBytes = FilesIn(o.copyDocs);
    }
    ++m_reached.swappedForItsCopyElsewhere;
    m_trace.push_back("stick " + o.root + " swapped for its copy at " + o.copyRoot);
    WriteOtherStickTable();
    if (!editing) return;
    WriteInto(editing);
    EndProgramOf(editing);
  }

  // Stick k pulled and put back at once: the watch sees the table without
  // it, then with it again. The program editing (if given) saves and ends.
  void PutBack(int k, Program* editing) {
    OutsideStick& o = m_outside[k];
    o.mounted = false;
    WriteOtherStickTable();
    o.mounted = true;
    ++o.epoch;
    ++m_reached.otherStickMountedAgain[k];
    m_trace.push_back(o.root + " unmounted and mounted again");
    WriteOtherStickTable();
    if (!editing) return;
    WriteInto(editing);
    EndProgramOf(editing);
  }

  void OpenFromOtherStick(int k) {
    const OutsideStick& o = m_outside[k];
    if (!S().ledger || S().emergency || !o.mounted) return;
    // Its file under the current registration's key (the person put it there).
    const std::string encrypted = o.docs + "/g" + std::to_string(S().key) + ".txt.tvo";
    if (!Exists(encrypted)) {
      const std::string content = "other stick's " + std::to_string(S().key);
      MakeEncryptedFile(encrypted, "g.txt", content, CurrentKey().data());
      m_everStored[encrypted].insert(content);
      m_outside[k].bytes[encrypted] = ReadBytes(encrypted);
    }
    for (const Program& p : m_programs) {
      if (p.watched && p.running && p.encrypted == encrypted) return;  // "is being edited"
    }
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, CurrentKey().data(), {}, &host};
    const std::string plaintext = DecryptForOpening(*S().ledger, context, encrypted, "g.txt.tvo");
    m_trace.push_back("open from the other stick " + encrypted + " -> " + plaintext);
    if (plaintext.empty() || KilledInside()) return;
    const std::string folder = S().ledger->FolderOf(plaintext);
    Program p{folder, plaintext, encrypted, ReadBytes(plaintext), LastWriteTimeText(plaintext)};
    p.lineage.insert(p.baseline);
    p.stick = static_cast<int>(m_at);
    p.outside = k;
    p.otherMount = o.epoch;
    p.versionBytes = ReadBytes(encrypted);
    m_makers[folder] = {p.stick, S().serial, S().shared, ++m_made};
    m_programs.push_back(std::move(p));
    S().ownFolders.insert(folder);
    ++m_reached.openedFromOtherStick[k];
  }

  // The stick without a data folder whose file path is (on it or on its
  // byte copy), or -1.
  int OutsideStickOf(const std::string& path) const {
    for (int k = 0; k < 3; ++k) {
      const OutsideStick& o = m_outside[k];
      if (path.rfind(o.docs + "/", 0) == 0 || (!o.copyDocs.empty() && path.rfind(o.copyDocs + "/", 0) == 0)) {
        return k;
      }
    }
    return -1;
  }

  // A change of a file opened from a stick without a data folder went back:
  // only into that stick (or its byte copy), through the mount it was
  // opened through while that mount stayed, on any kernel; through another
  // mount (the stick put back, its copy in its place) only over exactly the
  // version the change began from, and only after the person's Yes to a
  // question that named the folder and said it was attached again.
  void CheckSavedToOtherStick(Program* program, int k, const std::string& savedInto, const std::string& target,
                              const std::string& bytesBefore, bool yesToAttachedAgain) {
    if (!m_problem.empty()) return;
    OutsideStick& o = m_outside[k];
    const bool toCopy = !o.copyDocs.empty() && savedInto.rfind(o.copyDocs + "/", 0) == 0;
    const bool sameMount = program && program->otherMount == o.epoch && program->onCopy == toCopy &&
                           (toCopy ? o.copyMounted : o.mounted);
    if (OutsideStickOf(savedInto) != k || (toCopy ? !o.copyMounted : !o.mounted)) {
      m_problem = "a change of a stick's file went onto another stick, or one not mounted: " + savedInto;
    } else if (!sameMount && savedInto != target) {
      m_problem = "a change went beside a file on a mount its file was not opened through: " + savedInto;
    } else if (!sameMount && (!program || bytesBefore != program->versionBytes)) {
      m_problem = "a change went through another mount over a version it did not begin from: " + savedInto;
    } else if (!sameMount && !yesToAttachedAgain) {
      m_problem = "a change went through another mount without a Yes to a question saying so: " + savedInto;
    }
    if (toCopy) {
      o.copyBytes = FilesIn(o.copyDocs);
      o.copyTookChanges = true;
    } else {
      o.bytes = FilesIn(o.docs);
    }
    if (!sameMount && toCopy) ++m_reached.savedToItsCopy;
    if (!sameMount && !toCopy && k < 2) ++m_reached.savedAfterAttachedAgain[k];
    if (program) {
      program->otherMount = o.epoch;
      program->onCopy = toCopy;
    }
    ++m_reached.savedBackToOtherStick[k];
  }

  // Nothing on a stick without a data folder changed but by a change that
  // went back to it, and a byte copy never changes.
  bool CheckOtherSticks() {
    for (const OutsideStick& o : m_outside) {
      if (FilesIn(o.docs) != o.bytes || (!o.copyDocs.empty() && FilesIn(o.copyDocs) != o.copyBytes)) {
        m_problem = "the stick " + o.root + " (or its copy) changed without a change of its own files going back to it";
        return false;
      }
    }
    return true;
  }

  static std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : NameSet(folder)) files[folder + "/" + name] = ReadBytes(folder + "/" + name);
    return files;
  }

  // A start named a changed plaintext of a stick whose mount is gone.
  void CountKeptWhileItsMountIsGone(const std::set<std::string>& named) {
    for (const Program& p : m_programs) {
      if (p.outside < 0) continue;
      const OutsideStick& o = m_outside[p.outside];
      if ((!o.mounted || p.otherMount != o.epoch) && named.count(p.plaintext) && m_written.count(p.plaintext)) {
        ++m_reached.keptWhileItsMountIsGone[p.outside];
      }
    }
  }

  // A stick that holds no data folder.
  struct OutsideStick {
    std::string root, docs;
    std::string copyRoot, copyDocs;  // where its byte copy is mounted instead ("": never)
    bool mounted = true, copyMounted = false;
    bool copyTookChanges = false;  // a change went back to the copy
    int epoch = 0;  // which mount of it is (or was last) there
    std::map<std::string, std::string> bytes;      // its files as the test or a change going back left them
    std::map<std::string, std::string> copyBytes;  // its copy's files as copied
  };
  static constexpr const char* kOwnUuid = "5A5A-0001";
  std::array<OutsideStick, 3> m_outside;

  std::mt19937 m_rng;
  Reached& m_reached;
  bool m_uniqueMountIds;  // false: the kernel is taken for one before 6.8
  TempDir m_dir;
  FakeMounts m_mounts;
  platform::testing::FakeBlockDevices m_devices;  // the machine's sysfs and /dev, in m_mounts' tree
  std::vector<std::string> m_table;  // the two sticks' mounts
  std::string m_mountinfo;
  std::string m_temp;  // the place both data folders share
  std::vector<Stick> m_sticks;
  std::size_t m_at = 0;  // the data folder acting in this step
  std::map<std::string, Maker> m_makers;          // folder of the place -> who made it
  unsigned m_made = 0;                            // folders the sequence made so far
  std::map<std::string, std::string> m_guarded;  // what the acting session must leave alone -> its record
  std::vector<Key> m_keys;
  Key m_decoy;
  std::shared_ptr<ModelProbe> m_probe;
  pid_t m_editorSerial = 0;  // the model's editor processes so far
  std::vector<Program> m_programs;
  std::map<std::string, std::string> m_written;  // plaintext -> what a program last wrote
  std::map<std::string, std::string> m_beside;   // file saved beside -> its content
  std::set<std::string> m_links;                 // links a program planted in a private folder
  // Backup an editor left -> {its content, the encrypted file of its plaintext}.
  std::map<std::string, std::pair<std::string, std::string>> m_backups;
  // Encrypted file -> every content it was ever written with.
  std::map<std::string, std::set<std::string>> m_everStored;
  std::vector<std::string> m_drags;              // copies of recorded drag-outs
  std::vector<std::string> m_trace;
  std::string m_problem;
  int m_step = 0;
};

// Sequences per run: a few seconds' worth, fewer under the sanitizers, which
// run the same code several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kDefaultSequences = 400;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr unsigned kDefaultSequences = 400;
#else
constexpr unsigned kDefaultSequences = 1500;
#endif
#else
constexpr unsigned kDefaultSequences = 1500;
#endif

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Scratch folders in memory where there is such a place: the ledger syncs
// every record it writes, which on a disk costs more than the rest together.
class MemoryScratch {
 public:
  MemoryScratch() {
    const char* old = std::getenv("TMPDIR");
    if (old) m_old = old;
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
  }
  ~MemoryScratch() {
    if (m_old) {
      ::setenv("TMPDIR", m_old->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> m_old;
};

// Runs the sequences with the kernel's unique mount ids, or as on a kernel
// that gives none.
void RunSequences(bool uniqueMountIds) {
  MessageRecorder messages;  // a refused replace shows a message; answered OK
  MemoryScratch scratch;
  const unsigned sequences = EnvNumber("SELV_LEDGER_MODEL_SEQUENCES", kDefaultSequences);
  const unsigned first = EnvNumber("SELV_LEDGER_MODEL_SEED", 1);
  constexpr int kSteps = 40;
  Reached reached;
  for (unsigned seed = first; seed < first + sequences; ++seed) {
    LedgerModel model(seed, &reached, uniqueMountIds);
    for (int step = 0; step < kSteps; ++step) {
      if (!model.Step(step)) {
        std::string trace;
        for (const std::string& t : model.trace()) trace += "  " + t + "\n";
        FAIL() << "seed " << seed << " (SELV_LEDGER_MODEL_SEED=" << seed
               << " SELV_LEDGER_MODEL_SEQUENCES=1), step " << step << ": " << model.problem() << "\n" << trace;
      }
    }
  }
  // Every kind of event reached the state it tests (a run of at least a
  // hundred sequences reaches each many times over).
  if (sequences >= 100) {
    const std::pair<const char*, unsigned> counts[] = {
        {"opened", reached.opened},
        {"written", reached.written},
        {"saved back and read back", reached.savedBack},
        {"kept after a No at a start", reached.declinedAtStart},
        {"kept and named at a start", reached.keptAtStart},
        {"kept and named at an Exit", reached.keptAtExit},
        {"released by the gate", reached.released},
        {"kept for a running program", reached.heldKept},
        {"odd edits", reached.oddEdits},
        {"planted links checked", reached.linksKept},
        {"drag-outs recorded", reached.dragsRecorded},
        {"drag folders released", reached.dragsReleased},
        {"kills inside an operation", reached.killsInside},
        {"Exits of emergency sessions", reached.emergencyExits},
        {"decoy files opened", reached.decoyOpened},
        {"decoy changes saved back", reached.decoySavedBack},
        {"decoy changes kept at a real start", reached.decoyKeptAtStart},
        {"opened again while an earlier plaintext was kept", reached.reopenedWhileKept},
        {"changes saved into a new file beside", reached.savedBeside},
        {"a reopened copy replacing the file it came from", reached.replacedAfterReopen},
        {"backups of a stored version left", reached.backupsOfStored},
        {"backups of a draft left", reached.backupsOfDrafts},
        {"backups of a stored version gone with their folder", reached.backupsGone},
        {"backups named with their plaintext", reached.backupsNamedWithPlaintext},
        {"stick copied after use", reached.copied},
        {"starts while the other data folder's session runs", reached.startsBesideARunningSession},
        {"starts that left another data folder's folders alone", reached.otherDataFolderLeft},
        {"folders from before the copy settled by the copy", reached.sharedSettledByTheCopy},
        {"data folders left without a session a while", reached.stopsWithoutRestart},
        {"files opened from the other stick of the image", reached.openedFromOtherStick[0]},
        {"changes sent back to the other stick", reached.savedBackToOtherStick[0]},
        {"changes sent back to the other stick after it was mounted again", reached.savedAfterAttachedAgain[0]},
        {"changes sent back to a stick of its own file system put back", reached.savedAfterAttachedAgain[1]},
        {"changes sent back to the byte copy in a stick's place", reached.savedToItsCopy},
        {"changes kept where the byte copy is older", reached.keptForAnOlderCopy},
        {"changes kept and named while their mount was gone", reached.keptWhileItsMountIsGone[0]},
        {"the other stick mounted again", reached.otherStickMountedAgain[0]},
        {"files opened from a stick of its own file system", reached.openedFromOtherStick[1]},
        {"changes sent back to a stick of its own file system", reached.savedBackToOtherStick[1]},
        {"its changes kept and named while its mount was gone", reached.keptWhileItsMountIsGone[1]},
        {"a stick of its own file system mounted again", reached.otherStickMountedAgain[1]},
        {"a stick of its own file system swapped for its copy elsewhere", reached.swappedForItsCopyElsewhere},
        {"files opened from the machine's own disk", reached.openedFromOtherStick[2]},
        {"changes sent back to the machine's own disk", reached.savedBackToOtherStick[2]},
        {"editors started that hold nothing open", reached.editorsStarted},
        {"editors saving after their session ended", reached.editorSavesAfterTheirSession},
        {"copies of running editors named at a start", reached.editorsNamedAtStart},
        {"copies of running editors taken into a start's watch", reached.editorsTakenAtStart},
        {"editors ended in a later session's watch", reached.editorsEndedInALaterSession},
    };
    for (const auto& [what, count] : counts) EXPECT_GT(count, 0u) << what;
  }
}


TEST(PlaintextLedgerModelTest, NoSequenceLosesWhatAProgramWrote) { RunSequences(true); }

TEST(PlaintextLedgerModelTest, NoSequenceLosesWhatAProgramWroteOnAKernelWithoutUniqueMountIds) {
  KernelWithoutUniqueMountIds oldKernel;
  RunSequences(false);
}

}  // namespace
}  // namespace filemanager
