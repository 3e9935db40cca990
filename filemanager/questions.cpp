/*
 * Composes the sentences of the item questions and the reasons for failed operations, without any
 * window code. Except for the replace question, which stores its whole sentence when built, a
 * question stores a shortened name and puts the string-table pieces around it when the message is
 * asked for. The reason functions turn an error number or a folder's state into one sentence, with
 * a general one for the rest.
 */
#include "filemanager/questions.h"

#include <cerrno>
#include <cstring>

#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/sys/directory.h"
#include "platform/sys/language.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

std::string S(int id) { return platform::ui::LoadString(id); }

// The characters of text from the n-th last on (the whole text when shorter).
std::string LastChars(const std::string& text, std::size_t n) {
  std::size_t at = text.size();
  for (std::size_t count = 0; at > 0 && count < n; ++count) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a whole
    // character. With "añb", four bytes, and n = 2, at goes from 4 to 3, then over 2 to 1, which
    // leaves "ñb".
    do {
      --at;
    } while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  }
  return text.substr(at);
}

// A folder as the replace question shows it: whole, or its beginning (the
// stick) and its end (the folder itself) around an ellipsis.
std::string ShownFolder(const std::string& folder) {
  const std::string text = DisplayText(folder);
  if (FirstChars(text, kReplaceFolderChars) == text) return text;
  // 47 characters, the ellipsis and 48 characters make 96, the same limit as for a folder shown
  // whole.
  return FirstChars(text, kReplaceFolderChars / 2 - 1) + "\u2026" + LastChars(text, kReplaceFolderChars / 2);
}

}  // namespace

bool IsNotJapanese() { return !platform::IsJapanese(); }

void ShowErrorMessage(unsigned textId) { ShowMessageBox(textId, IDS_CAPTION, MB_OK | MB_ICONERROR); }

void LongNameQuestion::SetName(const std::string& name, int kind) {
  // DisplayText comes before the cut, so the limit counts the characters as shown.
  name_ = FirstChars(DisplayText(name), kLongNameChars);
  kind_ = kind;
}

std::string LongNameQuestion::Message() const {
  const bool file = kind_ == kNameKindFile;
  // Outside Japanese the ending tells file from folder; in Japanese the opening does, and both
  // kinds share one ending.
  if (IsNotJapanese()) return "'" + name_ + S(file ? IDS_FILE_CANNOT_CREATE : IDS_FOLDER_CANNOT_CREATE);
  return S(file ? IDS_FILE_QUOTE : IDS_FOLDER_QUOTE) + name_ + S(IDS_CANNOT_CREATE);
}

void InaccessibleQuestion::SetName(const std::string& name) { name_ = FirstChars(DisplayText(name), kInaccessibleChars); }

std::string InaccessibleQuestion::Message() const { return "'" + name_ + S(IDS_NOT_ACCESSIBLE); }

void CreateDirQuestion::SetName(const std::string& name) { name_ = FirstChars(DisplayText(name), kCreateDirChars); }

std::string CreateDirQuestion::Message() const { return "'" + name_ + S(IDS_FOLDER_NOT_EXIST); }

void DeleteFileQuestion::SetName(const std::string& name) { name_ = FirstChars(DisplayText(name), kDeleteFileChars); }

std::string DeleteFileQuestion::Message() const {
  if (IsNotJapanese()) return "'" + name_ + S(IDS_READONLY_REMOVE);
  return S(IDS_FILE_QUOTE) + name_ + S(IDS_READONLY_REMOVE);
}

void ReplaceQuestion::BuildReplaceQuestion(const std::string& name, unsigned char readOnly, const std::string& folder,
                                           bool attachedAgain) {
  const std::string name24 = FirstChars(DisplayText(name), kReplaceNameChars);
  namesFolder_ = !folder.empty();
  // The sentence about attaching refers to the folder's line, so the flag is dropped without a
  // folder. OverwriteDlg sizes its box by these two flags.
  attachedAgain_ = namesFolder_ && attachedAgain;
  message_.clear();
  std::string where = namesFolder_ ? FormatText(S(IDS_REPLACE_IN_FOLDER), {ShownFolder(folder)}) : std::string();
  if (attachedAgain_) where += S(IDS_REPLACE_ATTACHED_AGAIN);
  if (IsNotJapanese()) {
    // IDS_REPLACE_READONLY and IDS_REPLACE_FILE stand before the name here but after it in the
    // Japanese branches, so each translation has to fit its own place. A readOnly value other than
    // 1 counts as an ordinary file.
    message_ = where + S(readOnly == 1 ? IDS_REPLACE_READONLY : IDS_REPLACE_FILE) + name24 + "'" + S(IDS_REPLACE_QUESTION);
  } else if (readOnly == 1) {
    message_ = where + S(IDS_READONLY_FILE) + name24 + S(IDS_REPLACE_READONLY);
  } else {
    message_ = where + "'" + name24 + S(IDS_REPLACE_FILE);
  }
}

std::string ReasonText(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return platform::ui::LoadString(IDS_REASON_DISK_FULL);
    case EROFS:
      return platform::ui::LoadString(IDS_REASON_READ_ONLY);
    case EACCES:
    case EPERM:
      return platform::ui::LoadString(IDS_REASON_NO_PERMISSION);
    case ENOMEM:
    case ENOBUFS:
      return platform::ui::LoadString(IDS_REASON_NO_MEMORY);
    case ENOENT:
    case ENOTDIR:
      return platform::ui::LoadString(IDS_REASON_NO_FOLDER);
    case EMFILE:
    case ENFILE:
      return platform::ui::LoadString(IDS_REASON_TOO_MANY_FILES);
    default:
      break;
  }
  char buffer[256];
  // Uses the returned pointer, as the GNU strerror_r may return a fixed string and leave buffer
  // untouched.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return FormatText(platform::ui::LoadString(IDS_REASON_OTHER), {std::to_string(error), text ? text : ""});
}

std::string UnsafeReasonText(const std::string& folder) {
  switch (platform::WhyOthersCanChange(folder)) {
    case platform::UnsafeBecause::kOwner:
      return platform::ui::LoadString(IDS_UNSAFE_OWNER);
    case platform::UnsafeBecause::kWritable:
      return platform::ui::LoadString(IDS_UNSAFE_WRITABLE);
    case platform::UnsafeBecause::kLink:
      return platform::ui::LoadString(IDS_UNSAFE_LINK);
    case platform::UnsafeBecause::kNothing:
      break;
  }
  // Reached for kNothing, when the check made just now finds no cause.
  return platform::ui::LoadString(IDS_UNSAFE_ANY);
}

}  // namespace filemanager
