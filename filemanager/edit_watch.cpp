#include "filemanager/edit_watch.h"

namespace filemanager {

CEditWatch::CEditWatch(EditWatchHost* host) : m_host(host) {}
CEditWatch::~CEditWatch() { Stop(); }
void CEditWatch::OpenEncryptedFile(const FolderRow&) {}
bool CEditWatch::IsFileBeingEdited(const std::string&) { return false; }
void CEditWatch::StartEditWatch(pid_t, const std::string&, const std::string&, const FolderRow&, bool,
                                const std::string&) {}
int CEditWatch::AttachToRunningWatch(const std::string&, const std::string&, const std::string&,
                                     const std::string&) {
  return -1;
}
pid_t CEditWatch::FindProcessByImagePath(const std::string&) { return 0; }
std::string CEditWatch::LastWriteTimeText(const std::string&) { return {}; }
bool CEditWatch::ReencryptEditedFiles() { return true; }
bool CEditWatch::IsRunning() { return false; }
bool CEditWatch::Stop(std::chrono::milliseconds) { return true; }
std::vector<UnsavedFile> CEditWatch::UnsavedFiles() { return {}; }
std::vector<std::string> CEditWatch::FoldersToKeep() { return {}; }
bool CEditWatch::CleanUpTemporaryFolder() { return true; }
void CEditWatch::EditWatchThread() {}
std::vector<EditWatchEntry> CEditWatch::EditQueue() { return {}; }
std::vector<ReencryptEntry> CEditWatch::ReencryptQueue() { return {}; }
std::string StripTvoEnding(const std::string& name) { return name; }
std::string MakeUniquePrivateFolder(const std::string&, const std::string&) { return {}; }

}  // namespace filemanager
