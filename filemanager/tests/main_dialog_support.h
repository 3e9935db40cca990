// Fixtures of the main dialog's, start-up's and listing tests: encrypted
// files made with the stream writer, a second key, and a fake KeyGlyph engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/decrypt_file.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/tests/test_support.h"
#include "filemanager/text_util.h"
#include "platform/sys/file.h"

namespace filemanager::testing {

inline const unsigned char* OtherKey() {
  static const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  return key;
}

// The content of an encrypted file under key, or "<failed>".
inline std::string DecryptedUnder(const std::string& path, const unsigned char* key = TestKey()) {
  FakeHost host;
  CDecryptReader reader;
  TempDir out;
  DecryptContext context{&reader, key, out.path(), &host};
  const std::string plain = DecryptFileTo(context, path);
  return plain.empty() ? std::string("<failed>") : ReadBytes(plain);
}

// Writes an encrypted file at path holding content under storedName.
inline void MakeEncryptedFile(const std::string& path, const std::string& storedName, const std::string& content,
                              const unsigned char* key = TestKey()) {
  std::u16string name;
  ASSERT_TRUE(Utf8ToUtf16(storedName, &name));
  std::vector<unsigned char> prefix;
  ASSERT_TRUE(BuildStreamPrefix(content.size(), 1700000000, 0, name, &prefix));
  platform::File f;
  ASSERT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kCreate, 0644));
  CEncryptWriter w;
  w.Init();
  w.SetFile(&f);
  ASSERT_EQ(w.SetKey(key, 32), 1);
  ASSERT_EQ(w.Write(prefix.data(), static_cast<int>(prefix.size())), 0);
  if (!content.empty()) {
    ASSERT_EQ(w.Write(content.data(), static_cast<int>(content.size())), 0);
  }
  ASSERT_EQ(w.Finish(), 0);
}

// The KeyGlyph engine as start-up sees it: results and released bytes from a
// script, every call recorded.
class FakeKeyGlyph : public KeyGlyphCalls {
 public:
  void Init() override { calls.push_back("Init"); }
  void SetBaseFolder(const std::string& base) override {
    calls.push_back("SetBaseFolder");
    baseFolder = base;
  }
  KgResult Verify(wxWindow*, const std::string& base, unsigned char* secretOut) override {
    calls.push_back("Verify");
    verifyBase = base;
    std::memcpy(secretOut, released, 32);
    return verifyResult;
  }
  KgResult Enroll(wxWindow*, const std::string& base, const unsigned char* secret) override {
    calls.push_back("Enroll");
    enrollBase = base;
    enrollSecret.assign(secret, secret + 32);
    if (onEnroll) onEnroll();
    return enrollResult;
  }

  std::vector<std::string> calls;
  std::string baseFolder, verifyBase, enrollBase;
  KgResult verifyResult = KG_OK;
  KgResult enrollResult = KG_REGISTERED;
  unsigned char released[32] = {};
  std::vector<unsigned char> enrollSecret;
  std::function<void()> onEnroll;
};

// Start-up on a machine whose only drive is "/" and which has no stick: the
// mount table, the device folder and the person's state and runtime folders
// live in dir, and the program sits at programPath with keyglyph as its engine.
inline void SetUpMachineWithoutStick(TempDir& dir, const std::string& programPath, FakeKeyGlyph& keyglyph,
                                     StartupEnvironment& env) {
  WriteBytes(dir.Sub("mountinfo"), "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
  dir.MakeDir("devices");
  env.programPath = programPath;
  env.deviceRoot = dir.Sub("devices");
  env.mountinfo = dir.Sub("mountinfo");
  env.stateFolder = dir.Sub("state");
  env.runtimeFolder = dir.Sub("run");
  env.keyglyph = &keyglyph;
}

}  // namespace filemanager::testing
