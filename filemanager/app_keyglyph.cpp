// The KeyGlyph engine's entry points behind the KeyGlyphCalls interface of
// start-up and the Registration button. Paths and the user name go to the
// engine as UTF-8, the user name in UTF-16.
#include "filemanager/app.h"
#include "filemanager/text_util.h"
#include "keyglyph/keyglyph.h"

namespace filemanager {
namespace {

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  if (!Utf8ToUtf16(text, &out)) out.clear();
  return out;
}

class EngineKeyGlyphCalls : public KeyGlyphCalls {
 public:
  void Init() override { KeyGlyphInit(); }
  void SetBaseFolder(const std::string& base) override { KeyGlyphSetBaseFolder(base.c_str()); }
  KgResult Verify(wxWindow* owner, const std::string& base, unsigned char* secretOut) override {
    return KeyGlyphVerify(Utf16(kKeyGlyphUserName).c_str(), owner, base.c_str(), secretOut);
  }
  KgResult Enroll(wxWindow* owner, const std::string& base, const unsigned char* secret) override {
    return KeyGlyphEnroll(Utf16(kKeyGlyphUserName).c_str(), owner, base.c_str(), secret);
  }
};

}  // namespace

std::unique_ptr<KeyGlyphCalls> MakeEngineKeyGlyphCalls() { return std::make_unique<EngineKeyGlyphCalls>(); }

}  // namespace filemanager
