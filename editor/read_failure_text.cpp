/*
 * Turns a picture's failure code and path into sentences, built from patterns in the string table.
 * The path is cut down to its file name, the code becomes a reason, and Fill puts both into the
 * pattern, either for a single picture or line by line for a list whose tail is given as a number.
 * NameSaysPicture stands apart: it judges by the name alone, without opening the file, so that a
 * caller can decide whether kReadNotAPicture applies. Nothing is kept between calls, and the
 * strings are loaded anew for every text.
 */
#include "editor/read_failure_text.h"

#include <initializer_list>
#include <string_view>

#include "editor/resources/ids.h"
#include "platform/ui/string_table.h"

namespace editor {
namespace {

// Replaces the "%s" of text one after another by the values; a value's own
// "%s" stays as it is.
std::string Fill(std::string text, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const std::string& v : values) {
    const std::size_t at = text.find("%s", from);
    // With fewer "%s" than values the surplus values are dropped; with more, the surplus "%s" stay
    // in the text.
    if (at == std::string::npos) break;
    text.replace(at, 2, v);
    // Continues behind the inserted value. For "%s: %s" with "a%s.png" and "bad", the first round
    // gives "a%s.png: %s" and from = 7, so "bad" lands in the pattern's second place and not
    // inside the file name.
    from = at + v.size();
  }
  return text;
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A path without a slash is already a file name; one that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool NameSaysPicture(const std::string& path) {
  static constexpr std::string_view kPictureExtensions[] = {"jpg", "jpeg", "jpe",  "jfif", "png",  "bmp", "gif",
                                                            "tif", "tiff", "webp", "heic", "heif", "avif"};
  const std::string name = FileName(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".png" is refused, "a.png" goes on. With
  // several dots the last one counts, so "a.png.txt" is judged by "txt".
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    // Folds ASCII letters alone, independent of the locale; the bytes of UTF-8 characters pass
    // unchanged and simply match no entry.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view known : kPictureExtensions) {
    if (ext == known) return true;
  }
  return false;
}

std::string ReadFailureReason(ImageReadFailure why) {
  switch (why) {
    case kReadNotAPicture:
      return platform::ui::LoadString(IDS_REASON_NOT_A_PICTURE);
    case IMAGE_READ_UNSUPPORTED:
      return platform::ui::LoadString(IDS_REASON_UNSUPPORTED);
    case IMAGE_READ_NO_MEMORY:
      return platform::ui::LoadString(IDS_REASON_NO_MEMORY);
    // Takes IMAGE_READ_UNREADABLE as well as codes not listed above, so a new code of the image
    // library still yields a sentence until it gets its own case.
    default:
      return platform::ui::LoadString(IDS_REASON_UNREADABLE);
  }
}

std::string PictureNotReadText(const std::string& path, ImageReadFailure why) {
  return Fill(platform::ui::LoadString(IDS_PICTURE_NOT_ADDED), {FileName(path), ReadFailureReason(why)});
}

std::string SkippedPicturesText(const std::vector<SkippedPicture>& skipped) {
  std::string lines;
  const int n = static_cast<int>(skipped.size());
  for (int i = 0; i < n && i < kSkippedPicturesNamed; ++i) {
    // The line break comes before the entry, so the first entry also starts below the heading,
    // whose pattern has its "%s" directly after the colon.
    lines += "\n" + Fill(platform::ui::LoadString(IDS_SKIPPED_LINE),
                         {FileName(skipped[i].path), ReadFailureReason(skipped[i].why)});
  }
  // With 18 pictures, 15 are named and the last line counts 18 - 15 = 3; with exactly 15 there is
  // no such line.
  if (n > kSkippedPicturesNamed) {
    lines += "\n" + Fill(platform::ui::LoadString(IDS_SKIPPED_MORE), {std::to_string(n - kSkippedPicturesNamed)});
  }
  // The finished list goes in as one value, so a "%s" within a file name is not filled again here.
  return Fill(platform::ui::LoadString(IDS_PICTURES_SKIPPED), {lines});
}

}  // namespace editor
