// Encrypting what is dropped onto the folder list: every dropped file becomes
// one encrypted file (name + ".tvo") in the shown folder, every dropped folder
// a folder tree of the same shape holding the encrypted files. The dropped
// files themselves are only read.
//
// This is the folder list's logic without its window: the questions about
// single items come through DropQuestions (the list answers them with its
// question dialogs, tests with a script), the progress display, the status
// refresh, the list reload and the one-event pass between chunks through
// OperationHost, and messages through ShowMessageBox. OnDrop is called on the
// user-interface thread (or the thread that stands for it) and returns when
// the drop has ended; its work runs on a worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/encrypted_file.h"
#include "filemanager/worker_state.h"

namespace filemanager {

// The answers of the four item questions of a drop. Each returns a
// ConfirmResult (questions.h) or any other value for a closed dialog.
class DropQuestions {
 public:
  virtual ~DropQuestions() = default;
  // An encrypted file of this name (with ".tvo") exists; readOnly is 1 when it
  // is read-only; folder is its folder where the question names it (a change
  // going back into the file it came from), else ""; attachedAgain: that
  // folder's stick or share was attached again since the file was opened,
  // which the question says. CONFIRM_YES, CONFIRM_ALL ("Yes to All"),
  // CONFIRM_NO, cancel.
  virtual int AskReplace(const std::string& encryptedName, const std::string& folder, unsigned char readOnly,
                         bool attachedAgain) = 0;
  // A destination folder of this name does not exist: YES, ALL ("Create All"), NO, cancel.
  virtual int AskCreateFolder(const std::string& name) = 0;
  // A dropped folder (or one inside it) cannot be read: YES ("Continue"), ALL, cancel.
  virtual int AskInaccessible(const std::string& name) = 0;
  // A name too long (or impossible) to create; kind 1 a file, 2 a folder.
  virtual int AskLongName(const std::string& name, int kind) = 0;
};

class DropEncryptor {
 public:
  // host and questions must outlive the encryptor.
  DropEncryptor(OperationHost* host, DropQuestions* questions);
  ~DropEncryptor();
  DropEncryptor(const DropEncryptor&) = delete;
  DropEncryptor& operator=(const DropEncryptor&) = delete;

  // Existing encrypted files this drop left alone because they do not read
  // under the key (counted from the start of each drop).
  int refusedTargets() const { return m_refusedTargets; }

  // Failures told with the file's name and the reason: with this set, a
  // target that cannot be created, or a source that cannot be opened, is
  // reported as a file error (platform::ReportFileError) instead of the plain
  // messages 2028 and 2029. The encrypt-back sets it: it tells its failures
  // itself, once.
  void SetNamedFailures(bool named) { m_namedFailures = named; }

  // The main dialog, when it is set after construction (SetOwner of the list).
  void SetHost(OperationHost* host) { m_host = host; }

  // A session of the emergency KeyGlyph must not show that files of another
  // key exist: a dropped file whose name is taken by a file that does not
  // read under the key goes, silently, to a free name beside it (as a name
  // collision would), and an encrypted file that an edited plaintext would
  // go back into but that no longer reads is left without a word about why.
  // That file is never replaced, in any session.
  void SetEmergencySession(bool emergency) { m_emergency = emergency; }

  // The FileKey (32 bytes, owned by the main dialog).
  void SetKey(const unsigned char* key) { m_key = key; }
  const unsigned char* key() const { return m_key; }
  // The folder the list shows, without a trailing "/": where drops go.
  void SetShownFolder(const std::string& folder) { m_shownFolder = folder; }
  const std::string& shownFolder() const { return m_shownFolder; }

  // m_busy: a drop or a drag-out runs. Other requests on the list (a second
  // drop, an open, a deletion, a drag-out) are refused while it is set,
  // because the event let through between chunks could start them.
  bool busy() const { return m_busy.load(); }
  // Sets the flag when it was clear; false when the list is busy.
  bool TryBeginBusy() { return !m_busy.exchange(true); }
  void EndBusy() { m_busy.store(false); }

  // The whole drop (the list's WM_DROPFILES handling): returns false, doing
  // nothing, when the list is busy; otherwise encrypts the items in order,
  // ends the drop (worker state back to idle unless a close was requested,
  // list reloaded) and returns true. presetDest, when not empty, is the
  // destination of the first item instead of the shown folder (the edit watch
  // sends edited files back to their own folders this way); it comes with the
  // drop so that a refused drop leaves nothing behind. presetTarget, when not
  // empty, is the full path of the encrypted file the first item is written
  // over, whatever its name (an edited plaintext goes back into the very file
  // it was opened from).
  //
  // Every file-system call of the drop (the walk of dropped folders, each
  // status, open, read and write) runs on a worker (RunOffWindow): the
  // calling thread keeps the window live and shows the questions, messages
  // and progress the worker hands it. A stop ends the drop within the
  // worker's grace, whatever the worker waits on; a worker left behind in a
  // file system that does not answer does nothing more of the drop once that
  // file system answers again.
  bool OnDrop(const std::vector<std::string>& paths, const std::string& presetDest = {},
              const std::string& presetTarget = {});

  // A dropped symbolic link stands for its target: the target's full path, or
  // "" when the link leads nowhere. Any other path is returned as it is; an
  // empty path gives "".
  static std::string ResolveShortcut(const std::string& path);
  // The text after the last "/"; the whole path without "/"; "" when the path
  // ends with "/".
  static std::string LastPathComponent(const std::string& path);
  // True when a folder dropped at droppedFolder would be encrypted into itself
  // or into a folder inside it (destination = destFolder/its name), compared
  // as canonical paths component by component.
  static bool DestinationInsideDropped(const std::string& droppedFolder, const std::string& destFolder);
  // The encrypted file name beside a taken one for the dropped file name:
  // "c.txt" -> folder/"c (2).txt.tvo", then "c (3).txt.tvo", ... (the number
  // goes before the last extension, so the plaintext keeps its type; a name
  // without one, or a dot-file, gets it at the end), the first that is free
  // or holds a file that reads under key (which a drop then asks to
  // replace). "" when none is, or none fits the folder.
  static std::string TargetBeside(const std::string& folder, const std::string& name, const unsigned char* key);

 private:
  OperationHost* m_host;
  DropQuestions* m_questions;
  const unsigned char* m_key = nullptr;
  std::string m_shownFolder;
  std::atomic<bool> m_busy{false};
  int m_refusedTargets = 0;
  bool m_emergency = false;
  bool m_namedFailures = false;
};

}  // namespace filemanager
