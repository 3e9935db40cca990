// The words for pictures that could not be added: one picture named with its
// reason (the symbol-add dialog, a drop of one file), and the list a drop of
// several files shows at its end. From the string table, in the current
// language. No windows; user-interface thread (the string table).
#pragma once

#include <string>
#include <vector>

#include "image/read_failure.h"

namespace editor {

// The editor's own reason beside the image library's: the file's name says it
// is a picture, but its content is none the readers know.
inline constexpr ImageReadFailure kReadNotAPicture = 100;

// True when the file name ends in a picture's extension (the kinds the editor
// reads and the other common ones: WebP, HEIC/HEIF, AVIF), case ignored. A
// dropped file so named whose content is no picture is named to the person
// with kReadNotAPicture; any other file that is no picture is passed over.
bool NameSaysPicture(const std::string& path);

// A dropped picture that was passed over, and why.
struct SkippedPicture {
  std::string path;
  ImageReadFailure why = IMAGE_READ_UNREADABLE;
};

// At most this many pictures are named in the list; the rest are counted.
inline constexpr int kSkippedPicturesNamed = 15;

// The reason in words (IMAGE_READ_UNREADABLE for any unknown code).
std::string ReadFailureReason(ImageReadFailure why);
// "<file name>: this picture could not be added: <reason>."
std::string PictureNotReadText(const std::string& path, ImageReadFailure why);
// The list of pictures a drop passed over, each by file name with its reason.
std::string SkippedPicturesText(const std::vector<SkippedPicture>& skipped);

}  // namespace editor
