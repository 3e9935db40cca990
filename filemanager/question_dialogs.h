// The question dialogs of the file manager and its message box.
//
// Each dialog shows one message about one item (composed by the question
// classes of questions.h when the dialog opens) and returns a ConfirmResult:
// its buttons end it with CONFIRM_YES, CONFIRM_ALL, CONFIRM_NO or
// CONFIRM_CANCEL; Escape and the close box with kDialogClosed (2), which every
// caller treats as a cancel. Remembering an "all" answer is the caller's job.
// The objects are made once and reused; the window exists only during DoModal.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "filemanager/questions.h"
#include "filemanager/resources/dialog_ids.h"
#include "platform/ui/dialog.h"

namespace filemanager {

// What the dialogs share: a message control filled when the dialog opens, and
// buttons that end it with fixed results.
class CQuestionDialog : public platform::ui::Dialog {
 public:
  struct Button {
    int id;
    int result;
  };
  CQuestionDialog(int templateId, int messageId, std::vector<Button> buttons, wxWindow* parent);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, platform::ui::Notify code) override;
  virtual std::string Message() const = 0;

 private:
  int m_messageId;
  std::vector<Button> m_buttons;
};

// An over-long name (kind 1 a file, else a folder): Continue, Continue All, Cancel.
class CChkLongFileName : public CQuestionDialog {
 public:
  explicit CChkLongFileName(wxWindow* parent = nullptr);
  void SetName(const std::string& name, int kind) { m_question.SetName(name, kind); }

 protected:
  std::string Message() const override { return m_question.Message(); }

 private:
  LongNameQuestion m_question;
};

// A folder that cannot be read: Continue, Continue All, Cancel.
class CDirAttributeChkDlg : public CQuestionDialog {
 public:
  explicit CDirAttributeChkDlg(wxWindow* parent = nullptr);
  void SetName(const std::string& name) { m_question.SetName(name); }

 protected:
  std::string Message() const override { return m_question.Message(); }

 private:
  InaccessibleQuestion m_question;
};

// A destination folder that does not exist: Yes, Create All, No, Cancel.
class CCreateDirDlg : public CQuestionDialog {
 public:
  explicit CCreateDirDlg(wxWindow* parent = nullptr);
  void SetName(const std::string& name) { m_question.SetName(name); }

 protected:
  std::string Message() const override { return m_question.Message(); }

 private:
  CreateDirQuestion m_question;
};

// A read-only encrypted file about to be deleted: Yes, Delete All, No, Cancel.
class CDeleteFileChkDlg : public CQuestionDialog {
 public:
  explicit CDeleteFileChkDlg(wxWindow* parent = nullptr);
  void SetName(const std::string& name) { m_question.SetName(name); }

 protected:
  std::string Message() const override { return m_question.Message(); }

 private:
  DeleteFileQuestion m_question;
};

// An encrypted file about to be replaced: Yes, Yes to All, No, Cancel.
class OverwriteDlg : public CQuestionDialog {
 public:
  explicit OverwriteDlg(wxWindow* parent = nullptr);
  // readOnly: 1 when the existing file is read-only; folder: the file's
  // folder, named above the question ("": none); attachedAgain: that
  // folder's stick or share was attached again since the file was opened.
  // Composes the message now.
  void BuildReplaceQuestion(const std::string& name, unsigned char readOnly, const std::string& folder = {},
                            bool attachedAgain = false) {
    m_question.BuildReplaceQuestion(name, readOnly, folder, attachedAgain);
  }

 protected:
  std::string Message() const override { return m_question.Message(); }
  // A message that names the folder takes more lines: the box grows.
  bool OnInitDialog() override;

 private:
  ReplaceQuestion m_question;
};

}  // namespace filemanager
