// Shared fixtures of the file manager's tests: scratch folders, a fake main
// dialog (OperationHost), scripted answers to the drop questions and
// recorders of message boxes and file-error reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "filemanager/encrypt_drop.h"
#include "filemanager/open_files.h"
#include "filemanager/questions.h"
#include "filemanager/resources/resources.h"
#include "filemanager/worker_state.h"
#include "platform/sys/file.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/language.h"
#include "platform/ui/message_box.h"

namespace filemanager::testing {

namespace fs = std::filesystem;

// A scratch folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fm_test_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Give back write rights so that read-only entries can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& rel) const { return path_ + "/" + rel; }
  std::string MakeDir(const std::string& rel) const {
    std::string p = Sub(rel);
    fs::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

// Waits (up to ten seconds) until the process pid runs the program name.
// A spawned child still holds copies of the parent's descriptors, those
// closed on exec too, for a moment after the parent goes on: the exec
// closes them only after it has let the parent go. A lock held through
// such a descriptor is released only once they are closed.
inline bool WaitUntilItRuns(int pid, const std::string& name) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string now;
    if (std::getline(comm, now) && now == name) return true;
    ::usleep(10000);
  }
  return false;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Entries of a folder (names only), sorted.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Deterministic bytes of a given length.
inline std::string Pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline const unsigned char* TestKey() {
  static const unsigned char key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                        0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                        0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
  return key;
}
inline std::string TestKeyHex() { return "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"; }

// The main dialog as the operations see it.
class FakeHost : public OperationHost {
 public:
  WorkerStatus& Worker() override { return worker; }
  void SetProgressText(const std::string& name) override { progressTexts.push_back(name); }
  void SetProgress(std::uint64_t total, std::uint64_t done) override { progress.push_back({total, done}); }
  void EndProgress() override { ++endProgress; }
  void RefreshStatus() override { statesSeen.push_back(worker.Get()); }
  void RefreshList() override { ++refreshList; }
  void PumpOneEvent() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }

  WorkerStatus worker;
  std::vector<std::string> progressTexts;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<WorkerState> statesSeen;
  int endProgress = 0;
  int refreshList = 0;
  int pumps = 0;
  std::function<void(int)> onPump;
};

// Answers the drop questions from queues and records every question.
class ScriptedQuestions : public DropQuestions {
 public:
  struct Asked {
    char kind;  // 'R' replace, 'C' create, 'I' inaccessible, 'L' long name
    std::string name;
    int flag;   // read-only flag or name kind
    std::string folder = {};  // the folder a replace question names
    bool attachedAgain = false;  // a replace question says that folder's stick or share was attached again
  };
  int AskReplace(const std::string& name, const std::string& folder, unsigned char readOnly,
                 bool attachedAgain) override {
    return Next('R', name, readOnly, replace, folder, attachedAgain);
  }
  int AskCreateFolder(const std::string& name) override { return Next('C', name, 0, create); }
  int AskInaccessible(const std::string& name) override { return Next('I', name, 0, inaccessible); }
  int AskLongName(const std::string& name, int kind) override { return Next('L', name, kind, longName); }

  std::deque<int> replace, create, inaccessible, longName;
  std::vector<Asked> asked;

 private:
  int Next(char kind, const std::string& name, int flag, std::deque<int>& answers, const std::string& folder = {},
           bool attachedAgain = false) {
    asked.push_back({kind, name, flag, folder, attachedAgain});
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question " << kind << " about " << name;
      return CONFIRM_CANCEL;
    }
    int a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Records message boxes (answering OK) and file-error reports for its lifetime.
class MessageRecorder {
 public:
  MessageRecorder() {
    RegisterFileManagerResources();
    previous_ = platform::ui::SetMessageBoxFunction([this](const platform::ui::MessageBoxRequest& r) {
      texts.push_back(r.text);
      captions.push_back(r.caption.value_or(""));
      return static_cast<int>(platform::ui::kIdOk);
    });
    previousReporter_ = platform::SetFileErrorReporter(
        [this](const platform::FileError& e, const std::string&) { fileErrors.push_back(e); });
  }
  ~MessageRecorder() {
    platform::ui::SetMessageBoxFunction(previous_);
    platform::SetFileErrorReporter(previousReporter_);
  }
  std::vector<std::string> texts;
  std::vector<std::string> captions;
  std::vector<platform::FileError> fileErrors;

 private:
  platform::ui::MessageBoxFunction previous_;
  platform::FileErrorReporter previousReporter_;
};

// English message texts, as the tests expect them.
inline constexpr const char kMsgSameFolder[] = "Cannot move: The destination folder is the same as the source folder.";
inline constexpr const char kMsgLinkNotFound[] = "It is not found linked file of the short cut.";
inline constexpr const char kMsgWriteFailed[] = "Failed to write the file";
inline constexpr const char kMsgReadFailed[] = "Failed to read the file";

// Sets the program language for one test and restores English afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(platform::Language lang) { platform::SetCurrentLanguage(lang); }
  ~LanguageScope() { platform::SetCurrentLanguage(platform::Language::English); }
};

// Stands in for the look at /proc: the folders named in `held` are held open.
class FakeProbe : public filemanager::OpenFileProbe {
 public:
  bool AnyHeldOpen(const std::string& folder) override { return held.count(folder) > 0; }
  std::set<std::string> held;
};

// For its lifetime, the system is taken for one whose kernel gives mounts
// no unique ids (Linux before 6.8).
class KernelWithoutUniqueMountIds {
 public:
  KernelWithoutUniqueMountIds() : m_was(platform::HideUniqueMountIdsForTesting(true)) {}
  ~KernelWithoutUniqueMountIds() { platform::HideUniqueMountIdsForTesting(m_was); }
  KernelWithoutUniqueMountIds(const KernelWithoutUniqueMountIds&) = delete;
  KernelWithoutUniqueMountIds& operator=(const KernelWithoutUniqueMountIds&) = delete;

 private:
  bool m_was;
};

// A fake machine's mount table and /dev tree inside a scratch folder root:
// a root file system without a UUID ("8:1") and whatever sticks a test
// mounts, each named by a UUID link, so that records of encrypted files on
// the sticks can be read while a stick is mounted elsewhere or not at all.
class FakeMounts {
 public:
  explicit FakeMounts(std::string root) : m_root(std::move(root)) {
    std::filesystem::create_directories(m_root + "/dev/disk/by-uuid");
  }
  const std::string& deviceRoot() const { return m_root; }
  // A table with the root file system and these lines ("40 22 8:17 / <mount
  // point> rw - vfat /dev/sdb1 rw"); the path of the table written.
  std::string Table(const std::string& name, const std::vector<std::string>& lines) const {
    const std::string path = m_root + "/" + name;
    std::ofstream out(path);
    out << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    for (const std::string& line : lines) out << line << "\n";
    return path;
  }
  // A stick of that UUID on device "/dev/<device>" (major:minor), mounted at mountPoint.
  std::string Stick(const std::string& uuid, const std::string& device, const std::string& numbers,
                    const std::string& mountPoint) const {
    std::filesystem::create_directories(mountPoint);
    const std::string link = m_root + "/dev/disk/by-uuid/" + uuid;
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink("../../" + device, link);
    return "40 22 " + numbers + " / " + mountPoint + " rw - vfat /dev/" + device + " rw";
  }

 private:
  std::string m_root;
};

}  // namespace filemanager::testing
