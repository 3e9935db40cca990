#include "filemanager/decrypt_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/questions.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "platform/sys/attributes.h"
#include "platform/sys/file.h"
#include "platform/sys/random.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

// Creates the plaintext for a stored name in the temporary folder: an old
// regular file of that name that is not read-only is replaced; anything else
// of that name (a read-only file, a link, a folder) makes creation fail. The
// new file is private and created without following a link.
bool CreatePlaintext(const std::string& path, platform::File* file) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    if (::unlink(path.c_str()) != 0) return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  file->Adopt(fd, path);
  return true;
}

// Removes a plaintext this call created.
void DiscardPlaintext(platform::File* file, const std::string& path) {
  file->Close();
  ::unlink(path.c_str());
}

// Owns the chunk buffer and wipes the plaintext it held.
struct ChunkBuffer {
  ChunkBuffer() : bytes(new unsigned char[tvo::kChunkSize]) {}
  ~ChunkBuffer() { platform::WipeSecret(bytes.get(), tvo::kChunkSize); }
  std::unique_ptr<unsigned char[]> bytes;
};

}  // namespace

bool MemorySink::Write(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  data_.insert(data_.end(), p, p + n);
  return true;
}

void MemorySink::Clear() {
  if (!data_.empty()) platform::WipeSecret(data_.data(), data_.size());
  data_.clear();
}

bool IsPlainStoredName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

std::string DecryptFileTo(const DecryptContext& context, const std::string& path, PlaintextSink* sink) {
  OperationHost& host = *context.host;
  CDecryptReader& reader = *context.reader;

  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  unsigned attributes = 0;
  if (!platform::GetFileAttributes(path, &attributes)) return {};
  if (attributes & (platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory)) return {};

  platform::File encrypted;
  if (!encrypted.Open(path, platform::File::kRead)) {
    ShowErrorMessage(IDS_READ_FAILED);
    return {};
  }
  const long long length = encrypted.Length();
  if (!context.key || length < 0 || !reader.Attach(&encrypted) ||
      reader.SetKey(context.key, static_cast<int>(tvo::kKeySize)) != 1) {
    return {};
  }

  unsigned char header[tvo::kHeaderSize];
  EncryptedFileHeader stored;
  std::uint32_t nameLength = 0;
  if (reader.Read(header, static_cast<int>(tvo::kHeaderSize)) != static_cast<int>(tvo::kHeaderSize) ||
      !DecodeStreamHeader(header, tvo::kHeaderSize, &stored, &nameLength)) {
    return {};
  }
  // The file must be exactly as long as the writer makes it for this name
  // and size (or its stolen-tail form): a file cut or extended by a few
  // bytes would otherwise decrypt into wrong bytes at its end, and nothing is
  // read or written on a promise the file cannot keep.
  if (static_cast<std::uint64_t>(length) < tvo::kMinHeaderFileSize || nameLength > kMaxStoredNameBytes ||
      !StreamLengthFits(static_cast<std::uint64_t>(length), nameLength, stored.size)) {
    return {};
  }

  std::vector<unsigned char> nameField(nameLength);
  if (nameLength != 0 &&
      reader.Read(nameField.data(), static_cast<int>(nameLength)) != static_cast<int>(nameLength)) {
    return {};
  }
  std::string name;
  if (!Utf16ToUtf8(DecodeStreamName(nameField.data(), nameField.size()), &name) || !IsPlainStoredName(name)) {
    return {};
  }

  host.SetProgressText(name);

  platform::File plaintext;
  std::string result;
  std::string plaintextPath;
  if (sink) {
    result = name;
  } else {
    plaintextPath = context.tempFolder + "/" + name;
    if (!CreatePlaintext(plaintextPath, &plaintext)) return {};
    result = plaintextPath;
  }

  ChunkBuffer buffer;
  const std::uint64_t size = stored.size;
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(tvo::kChunkSize, size - offset));
    if (reader.Read(buffer.bytes.get(), static_cast<int>(chunk)) != static_cast<int>(chunk)) {
      // The file ended (or failed) before its stored size: nothing of it is
      // handed out as if it were whole.
      if (!sink) DiscardPlaintext(&plaintext, plaintextPath);
      return {};
    }
    if (sink) {
      if (!sink->Write(buffer.bytes.get(), chunk)) return {};
    } else if (!plaintext.Write(buffer.bytes.get(), chunk)) {
      host.Worker().Set(WORKER_STOP_REQUESTED);
      const platform::FileError error = plaintext.error();
      DiscardPlaintext(&plaintext, plaintextPath);
      platform::ReportFileError(error);
      return {};
    }
    host.SetProgress(size, offset);
    host.PumpOneEvent();
    if (host.Worker().StopRequested()) {
      if (!sink) DiscardPlaintext(&plaintext, plaintextPath);
      return {};
    }
    offset += tvo::kChunkSize;
  }

  host.SetProgress(size, offset);
  if (host.Worker().StopRequested()) {
    if (!sink) DiscardPlaintext(&plaintext, plaintextPath);
    return {};
  }
  if (sink) {
    if (!sink->Flush()) return {};
    return result;
  }
  plaintext.Close();
  platform::SetModificationTime(plaintextPath, stored.modificationTime);
  platform::SetFileAttributes(plaintextPath, stored.attributes);
  return result;
}

EncryptedFileState ExamineEncryptedFile(const std::string& path, const unsigned char* key) {
  platform::File encrypted;
  if (!key || !platform::OpenRegularFileForReading(path, &encrypted)) return EncryptedFileState::kUnreadable;
  const long long length = encrypted.Length();
  if (length < 0) return EncryptedFileState::kUnreadable;
  CDecryptReader reader;
  unsigned char header[tvo::kHeaderSize];
  EncryptedFileHeader stored;
  std::uint32_t nameLength = 0;
  if (!reader.Attach(&encrypted) || reader.SetKey(key, static_cast<int>(tvo::kKeySize)) != 1 ||
      reader.Read(header, static_cast<int>(tvo::kHeaderSize)) != static_cast<int>(tvo::kHeaderSize) ||
      !DecodeStreamHeader(header, tvo::kHeaderSize, &stored, &nameLength) ||
      static_cast<std::uint64_t>(length) < tvo::kMinHeaderFileSize || nameLength > kMaxStoredNameBytes ||
      !StreamLengthFits(static_cast<std::uint64_t>(length), nameLength, stored.size)) {
    return EncryptedFileState::kDamaged;
  }
  std::vector<unsigned char> nameField(nameLength);
  std::string name;
  if ((nameLength != 0 &&
       reader.Read(nameField.data(), static_cast<int>(nameLength)) != static_cast<int>(nameLength)) ||
      !Utf16ToUtf8(DecodeStreamName(nameField.data(), nameField.size()), &name) || !IsPlainStoredName(name)) {
    return EncryptedFileState::kDamaged;
  }
  return EncryptedFileState::kWhole;
}

void ShowDecryptFailure(wxWindow* owner, const std::string& label, const std::string& path,
                        const unsigned char* key) {
  platform::ui::MessageBoxRequest request;
  request.owner = owner;
  const std::string shown = DisplayText(label);
  if (ExamineEncryptedFile(path, key) == EncryptedFileState::kDamaged) {
    request.text = "'" + shown + platform::ui::LoadString(IDS_DECRYPT_DAMAGED);
  } else {
    // The general message: the name ends the English text and begins the Japanese one.
    const std::string text = platform::ui::LoadString(IDS_DECRYPT_FAILED);
    request.text = IsNotJapanese() ? text + shown + "'" : "'" + shown + text;
  }
  request.caption = platform::ui::LoadString(IDS_CAPTION);
  request.icon = platform::ui::MbIcon::Error;
  request.buttons = platform::ui::MbButtons::Ok;
  platform::ui::ShowMessageBox(request);
}

}  // namespace filemanager
