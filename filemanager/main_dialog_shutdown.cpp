// The main dialog's KeyGlyph calls and its ends: the Registration button,
// the Exit button, the close box and the destruction of the window.
#include <unistd.h>

#include <sys/stat.h>

#include "filemanager/main_dialog.h"
#include "filemanager/questions.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/sys/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The line that says why a named file is kept.
int KeptReasonText(KeptReason reason) {
  switch (reason) {
    case KeptReason::kChanged:
      return IDS_KEPT_CHANGED;
    case KeptReason::kPlaintextUnchanged:
      return IDS_KEPT_PLAINTEXT_UNCHANGED;
    case KeptReason::kHeldOpen:
      return IDS_KEPT_HELD_OPEN;
    case KeptReason::kSavedBeside:
      return IDS_KEPT_SAVED_BESIDE;
    case KeptReason::kStoredCopy:
      return IDS_KEPT_STORED_COPY;
    case KeptReason::kDragChanged:
      return IDS_KEPT_DRAG_CHANGED;
    case KeptReason::kDragCopy:
      return IDS_KEPT_DRAG_COPY;
    case KeptReason::kDragCutOff:
      return IDS_KEPT_DRAG_CUT_OFF;
    case KeptReason::kMadeByProgram:
      return IDS_KEPT_MADE_BY_PROGRAM;
    case KeptReason::kWatchedEditor:
      return IDS_KEPT_WATCHED_EDITOR;
    case KeptReason::kNoRecord:
      break;
  }
  return IDS_KEPT_NO_RECORD;
}

}  // namespace

KgResult CSelvaneDlg::VerifyUserAtStartup() {
  if (!m_keyglyph) return KG_NOT_INITIALIZED;
  m_keyglyph->Init();
  return m_keyglyph->Verify(Window(), m_baseFolder, m_fileKey.data());
}

KgResult CSelvaneDlg::RunKeyGlyphEnrolment(const unsigned char* secret) {
  if (!m_keyglyph) return KG_NOT_INITIALIZED;
  m_keyglyph->Init();
  return m_keyglyph->Enroll(Window(), m_baseFolder, secret);
}

void CSelvaneDlg::OnRegistration() {
  if (m_emergencySession) return;  // the button is disabled; nothing registers the decoy
  if (!IsFolder(m_dataFolder)) {
    ShowMessageBox(IDS_ENV_BROKEN, IDS_CAPTION, MB_OK | MB_ICONWARNING);
    OnOK();
    return;
  }
  // The current FileKey goes into the new registration, so every file stays
  // readable. The engine tells the user the outcome itself.
  RunKeyGlyphEnrolment(m_fileKey.data());
}

void CSelvaneDlg::OnExit() {
  if (!m_list.IsBusy()) {
    // Changes of programs that have ended go back first (with their
    // questions and the progress display); only what is still open is left
    // for the question.
    m_editWatch.SaveBackBeforeClosing();
    if (m_editWatch.HasOpenPrograms() && AskExitWhileEdited() == platform::ui::kIdCancel) {
      m_editWatch.Resume();
      return;
    }
  }
  const std::string settings = m_dataFolder + "/selv.ini";
  std::string value;
  const bool saved = ::access(settings.c_str(), R_OK | W_OK) == 0 &&
                     LastFolderValue(m_currentFolder, m_settingsDrive, &value) &&
                     platform::WriteExistingProfileString(settings, "FOLDER", "LAST", value);
  if (!saved) ShowMessageBox(IDS_SAVE_FOLDER_FAILED, IDS_CAPTION, MB_OK | MB_ICONWARNING);
  m_status.Worker().RequestClose();
  OnOK();
}

int CSelvaneDlg::AskExitWhileEdited() {
  // The place the plaintexts stay in, by its path: the data folder's
  // temporary folder, the lasting folder in the person's home (a FAT stick),
  // or this session's own folder, which no later start looks after.
  platform::ui::MessageBoxRequest box;
  box.text = FormatText(platform::ui::LoadString(m_sessionOwnPlace ? IDS_PLAINTEXT_IN_USE_SESSION : IDS_PLAINTEXT_IN_USE),
                        {DisplayText(m_tempFolder)});
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Warning;
  box.buttons = platform::ui::MbButtons::OkCancel;
  return platform::ui::ShowMessageBox(box);
}

void CSelvaneDlg::OnClose() {
  if (m_list.IsBusy()) {
    // The running drop or drag-out stops at its next check; the close is
    // tried again until it has.
    m_status.Worker().RequestClose();
    SetTimer(kCloseRetryTimer, kCloseRetryMs);
    return;
  }
  m_editWatch.SaveBackBeforeClosing();
  EndDialog(platform::ui::kIdCancel);
}

void CSelvaneDlg::OnDestroy() {
  // Nothing is encrypted back any more; the wait is bounded, because the
  // watch never waits on this thread once it is told to stop.
  m_editWatch.Stop();
  StopFolderWatch();
  m_rows.clear();
  if (m_tempFolder.empty()) return;
  // Only the ledger deletes in the temporary folder, through its gate; what
  // it keeps with something of the person's in it is named. An emergency
  // session's ledger sees only the folders that session made: nothing of the
  // real files is touched or named.
  // In a folder of the session's own, nothing that stays is found by a later
  // start: all of it is named, a copy a program still holds too.
  const std::vector<UnsavedFile> unsaved = m_editWatch.SettleTemporaryFolder(m_sessionOwnPlace);
  const int tail = m_sessionOwnPlace ? static_cast<int>(IDS_UNSAVED_TAIL_SESSION) : static_cast<int>(IDS_UNSAVED_TAIL);
  if (!unsaved.empty()) TellKept(IDS_UNSAVED_HEAD, tail, unsaved);
}

void CSelvaneDlg::TellKept(int headId, int tailId, const std::vector<UnsavedFile>& unsaved) {
  std::string text = platform::ui::LoadString(headId) + "\n\n";
  for (const UnsavedFile& file : unsaved) {
    // A plaintext: its encrypted file's name and folder; anything else: its
    // name and where it lies.
    const std::string where = file.encryptedPath.empty() ? FolderOf(file.plaintextPath) : FolderOf(file.encryptedPath);
    const std::string why = platform::ui::LoadString(KeptReasonText(file.reason));
    text += "  " + file.displayName + "   (" + where + ")\n      " + why + "\n";
  }
  std::string tail = platform::ui::LoadString(tailId);
  const auto mark = tail.find("%s");
  if (mark != std::string::npos) tail.replace(mark, 2, m_tempFolder);
  text += "\n" + tail;
  platform::ui::MessageBoxRequest box;
  box.text = text;
  box.caption = platform::ui::LoadString(IDS_CAPTION);
  box.icon = platform::ui::MbIcon::Warning;
  platform::ui::ShowMessageBox(box);
}

}  // namespace filemanager
