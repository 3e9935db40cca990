/*
 * Connects the folder list to the drop encryptor, the decryption function and the question
 * dialogs. Owner and key are kept here for decrypting and handed on for drops, whose questions
 * come back through the Ask methods.
 */
#include "filemanager/folder_list_ctrl.h"

namespace filemanager {

CFolderListCtrl::CFolderListCtrl() : m_encryptor(nullptr, this) {}

CFolderListCtrl::~CFolderListCtrl() = default;

void CFolderListCtrl::SetOwner(OperationHost* owner) {
  m_owner = owner;
  m_encryptor.SetHost(owner);
}

void CFolderListCtrl::SetKey(const unsigned char* key) {
  // Only the pointer is kept, so the key bytes must outlive their use here.
  m_key = key;
  m_encryptor.SetKey(key);
}

bool CFolderListCtrl::OnDropFiles(const std::vector<std::string>& paths, const std::string& presetDest) {
  if (!m_owner) return false;
  return m_encryptor.OnDrop(paths, presetDest);
}

std::string CFolderListCtrl::DecryptFileTo(const std::string& path, PlaintextSink* sink) {
  if (!m_owner) return {};
  // Built per call, so a new key, folder or owner counts from the next decryption.
  DecryptContext context{&m_reader, m_key, m_tempFolder, m_owner};
  // Unqualified, the name would find this member, not the free function.
  return filemanager::DecryptFileTo(context, path, sink);
}

int CFolderListCtrl::AskReplace(const std::string& encryptedName, const std::string& folder, unsigned char readOnly,
                                bool attachedAgain) {
  // The builder takes readOnly before folder, unlike this method.
  m_overwriteQuestion.BuildReplaceQuestion(encryptedName, readOnly, folder, attachedAgain);
  return m_overwriteQuestion.DoModal();
}

int CFolderListCtrl::AskCreateFolder(const std::string& name) {
  m_createQuestion.SetName(name);
  return m_createQuestion.DoModal();
}

int CFolderListCtrl::AskInaccessible(const std::string& name) {
  m_inaccessibleQuestion.SetName(name);
  return m_inaccessibleQuestion.DoModal();
}

int CFolderListCtrl::AskLongName(const std::string& name, int kind) {
  m_longNameQuestion.SetName(name, kind);
  return m_longNameQuestion.DoModal();
}

}  // namespace filemanager
