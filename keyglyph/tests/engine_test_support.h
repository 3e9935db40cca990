// Helpers shared by the KeyGlyph engine's tests: a scratch folder, file bytes,
// a message-box recorder, a stand-in for the symbol input dialog, and a reset of
// the engine's state with the record folder and plug-in folders pointed at scratch.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keyglyph/lockout.h"
#include "keyglyph/messages.h"
#include "keyglyph/plugins.h"
#include "keyglyph/state.h"
#include "platform/ui/message_box.h"

namespace kgtest {

inline std::string DataPath(const std::string& name) {
  return std::string(SELV_SOURCE_DIR) + "/keyglyph/tests/data/" + name;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kgtest-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Records every message box (its text) and answers OK.
class MessageRecorder {
 public:
  MessageRecorder() {
    previous_ = platform::ui::SetMessageBoxFunction([this](const platform::ui::MessageBoxRequest& r) {
      texts.push_back(r.text);
      icons.push_back(r.icon);
      return static_cast<int>(platform::ui::kIdOk);
    });
  }
  ~MessageRecorder() { platform::ui::SetMessageBoxFunction(previous_); }
  // The string ids of the recorded texts (0 for a text not in the table).
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const std::string& t : texts) {
      int id = 0;
      for (int candidate = 5000; candidate < 5200 && id == 0; ++candidate)
        if (!t.empty() && KgString(candidate) == t) id = candidate;
      ids.push_back(id);
    }
    return ids;
  }
  std::vector<std::string> texts;
  std::vector<platform::ui::MbIcon> icons;

 private:
  platform::ui::MessageBoxFunction previous_;
};

// The symbol input dialog as the engine sees it.
class FakeHost : public KgDialogHost {
 public:
  wxWindow* Window() override { return nullptr; }
  void EndDialog(int code) override {
    ++endCalls;
    endCode = code;
  }
  void RemoveKeyboardHook() override { ++hookRemovals; }
  int endCode = 0;
  int endCalls = 0;
  int hookRemovals = 0;
};

// Fresh engine state for user "selv", with the record folder and both plug-in
// folders in scratch space (so no plug-in is found unless a test adds one).
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    recordDir_ = scratch_.path() + "/selv";
    std::filesystem::create_directories(recordDir_);
    std::filesystem::create_directories(scratch_.path() + "/noplugins");
    RecordStore().SetFolder(recordDir_);
    SetPluginFolders(scratch_.path() + "/noplugins", scratch_.path() + "/noplugins");
    ReleaseLoadedUserRecord();
    ClearKeyGlyphState(false);
    KeyGlyphState& s = KgState();
    s.userName = u"selv";
    s.mode = KG_MODE_VERIFY;
    s.entry.clear();
    s.firstEntry.clear();
    AccessUnlockRequested(KG_OP_SET, 0);
    AccessCallerSecret(KG_OP_CLEAR, nullptr);
  }
  void TearDown() override {
    SetPluginFolders("", "");
    ReleaseLoadedUserRecord();
  }
  std::string RecordPath() const { return recordDir_ + "/selv"; }

  ScratchDir scratch_;
  std::string recordDir_;
};

}  // namespace kgtest
