// The file manager's messages and the texts of its item questions.
//
// ShowMessageBox shows a message of the string table with the product caption;
// the question classes below hold what a question dialog shows about one item
// (its name, cut to 20 or 24 characters, and the sentence composed around it in
// the word order of the program's language). The dialogs themselves are in
// question_dialogs.h; these classes contain no window code, so the texts can be
// checked without a display. User-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace filemanager {

// What a question dialog returns. Closing a dialog with its close box or
// Escape returns kDialogClosed; every caller treats any value other than
// CONFIRM_YES, CONFIRM_ALL and CONFIRM_NO as a cancel.
enum ConfirmResult : int {
  CONFIRM_YES = 0,      // do it (or go on) for this item
  CONFIRM_ALL = 1,      // do it for this item and every later item of the operation
  CONFIRM_NO = -2,      // skip this item and go on
  CONFIRM_CANCEL = -3,  // stop the whole operation
};
constexpr int kDialogClosed = 2;

// True unless the program runs in Japanese. Messages that embed a name choose
// their word order by it.
bool IsNotJapanese();

// Box types for ShowMessageBox (buttons | icon) and its results.
enum MessageBoxType : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNO = 0x04,
  MB_ICONERROR = 0x10,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows the text of textId with the caption of captionId (none for 0), owned
// by the program's main window when there is one. Returns the button pressed.
// Implemented with the dialogs (question_dialogs.cpp); tests replace the
// window layer's message box function to record and answer.
int ShowMessageBox(unsigned textId, unsigned captionId, unsigned type);
// The file manager's usual error: text id, caption 2016, error icon, OK.
void ShowErrorMessage(unsigned textId);
// The same for a message about one file: "'" + name + the text of textId.
void ShowNamedErrorMessage(unsigned textId, const std::string& name);
// The same with the text of textId, each "%s" in it replaced by the next of
// args in turn.
void ShowFormattedErrorMessage(unsigned textId, const std::vector<std::string>& args);

// Why a file operation failed, in the program's language: a sentence of the
// string table for the errors a person can act on (a full disk, a read-only
// file system, no permission, no memory, a folder gone, too many open
// files), else the error's number and the system's text for it.
std::string ReasonText(int error);

// What lets another user change a folder (or link) on the way to the
// private folders that a guard refused, as it is now: that it belongs to
// someone else, that others may write in it, or that it is someone else's
// link; all three named when it has changed since.
std::string UnsafeReasonText(const std::string& folder);

// Cut lengths of the names the questions show.
constexpr std::size_t kLongNameChars = 24;
constexpr std::size_t kInaccessibleChars = 24;
constexpr std::size_t kCreateDirChars = 20;
constexpr std::size_t kDeleteFileChars = 20;
constexpr std::size_t kReplaceNameChars = 24;
// A folder the replace question names is shown whole up to this many
// characters; a longer one keeps its beginning and its end.
constexpr std::size_t kReplaceFolderChars = 96;

// Name kinds of the over-long-name question; any kind but kNameKindFile is
// shown as a folder.
constexpr int kNameKindFile = 1;
constexpr int kNameKindFolder = 2;

// An over-long name (or one that cannot be created): "'" + name + "...' file
// cannot be created." and its siblings.
class LongNameQuestion {
 public:
  void SetName(const std::string& name, int kind);
  std::string Message() const;
  const std::string& name() const { return name_; }
  int kind() const { return kind_; }

 private:
  std::string name_;
  int kind_ = kNameKindFile;
};

// A dropped folder that cannot be read.
class InaccessibleQuestion {
 public:
  void SetName(const std::string& name);
  std::string Message() const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A destination folder that does not exist yet.
class CreateDirQuestion {
 public:
  void SetName(const std::string& name);
  std::string Message() const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A read-only encrypted file about to be deleted.
class DeleteFileQuestion {
 public:
  void SetName(const std::string& name);
  std::string Message() const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// An encrypted file about to be replaced. The message is composed when the
// question is built, in the language of that moment.
class ReplaceQuestion {
 public:
  // readOnly: 1 when the existing file is read-only. folder: where the file
  // is, named on a line of its own above the question where it is not the
  // folder shown (a change going back into the file it was opened from,
  // which may lie on a stick that looks like another); "" names none.
  // attachedAgain (with a folder): a line below the folder's says that its
  // stick or share was attached again since the file was opened.
  void BuildReplaceQuestion(const std::string& name, unsigned char readOnly, const std::string& folder = {},
                            bool attachedAgain = false);
  const std::string& Message() const { return message_; }
  bool NamesFolder() const { return namesFolder_; }
  bool SaysAttachedAgain() const { return attachedAgain_; }

 private:
  std::string message_;
  bool namesFolder_ = false;
  bool attachedAgain_ = false;
};

}  // namespace filemanager
