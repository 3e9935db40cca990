#include "image/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/convert_writers.h"
#include "image/image_file.h"
#include "image/image_write.h"
#include "image/tests/image_test_support.h"

namespace {

namespace fs = std::filesystem;
using image_test::Bytes;
using image_test::ReadBytes;
using image_test::WriteBytes;

// Descriptors this process has open.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

class ReplacementFileTest : public image_test::TempDirTest {
 protected:
  // The temporary's entry in the output folder: the one name there that the
  // test did not make.
  std::string TemporaryIn(const std::string& folder) const {
    std::string found;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename() == "page.tif") continue;
      EXPECT_TRUE(found.empty()) << "a second entry " << e.path();
      found = e.path().string();
    }
    return found;
  }
};

// Someone who can write in the output folder sees the temporary appear and
// puts a link to a file of the victim's in its place, while the result is
// still being made (a one-page split converts the whole picture in that
// time). The result must never reach the victim's file, through a symbolic
// link or a hard one, by whichever way it is written; and Commit must not put
// the planted entry at the target and call it written.
TEST_F(ReplacementFileTest, ALinkPutInPlaceOfTheTemporaryIsNeverWrittenThrough) {
  const std::string source = Path("src.png");
  const Bytes px(6 * 4 * 3, 90);
  ASSERT_EQ(WriteImageFile(source.c_str(), px.data(), 6, 4, 3, IMG_PNG, COLOR_MODE_AS_IS, 24,
                           DITHER_OFF, 0),
            0);
  struct Writer {
    const char* what;
    bool (*write)(const ReplacementFile& file, const std::string& source);
  };
  const Writer writers[] = {
      {"a writer opening the path",
       [](const ReplacementFile& f, const std::string&) {
         const Bytes img(8 * 8 * 3, 200);
         return WriteImageFile(f.path(), img.data(), 8, 8, 3, IMG_BMP, COLOR_MODE_AS_IS, 24,
                               DITHER_OFF, 0) == 0;
       }},
      {"the descriptor for writing",
       [](const ReplacementFile& f, const std::string&) {
         const int fd = f.OpenTemporaryForWriting();
         if (fd < 0) return false;
         const bool wrote = write(fd, "PAGE", 4) == 4;
         return close(fd) == 0 && wrote;
       }},
      {"a conversion onto the path (the one-page split)",
       [](const ReplacementFile& f, const std::string& src) {
         return ConvertImageFile(src.c_str(), f.path(), IMG_TIFF, 0, 0, 0, 0, 0,
                                 COLOR_MODE_BILEVEL, 1, DITHER_ON, 0) == 0;
       }},
  };
  const size_t descriptors = OpenDescriptors();
  for (const bool ownName : {false, true}) {
    for (const bool hard : {false, true}) {
      for (const Writer& w : writers) {
        SCOPED_TRACE(testing::Message() << (ownName ? "own name, " : "caller's target, ")
                                        << (hard ? "hard link, " : "symbolic link, ") << w.what);
        const std::string folder = Path("out");
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string victim = Path("victim.txt");
        WriteBytes(victim, {'k', 'e', 'e', 'p'});
        const std::string target = folder + "/page.tif";

        ReplacementFile file;
        ASSERT_TRUE(ownName ? file.OpenOwnName(target.c_str()) : file.Open(target.c_str()));
        const std::string temporary = TemporaryIn(folder);
        ASSERT_FALSE(temporary.empty());
        fs::remove(temporary);
        if (hard) {
          fs::create_hard_link(victim, temporary);
        } else {
          fs::create_symlink(victim, temporary);
        }

        testing::internal::CaptureStderr();
        w.write(file, source);
        const bool committed = file.Commit();
        testing::internal::GetCapturedStderr();

        EXPECT_EQ(ReadBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
        EXPECT_FALSE(committed);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      }
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);  // every temporary was closed
}

}  // namespace
