// Profile files ("selv.ini"): the Windows profile rules, for reading and for
// writing one key into a file that already exists.
//
// Rules: "[section]" lines open sections; "key=value" lines inside them hold
// values. Section and key names compare without regard to ASCII case; the
// first matching section and, in it, the first matching key count. Names and
// values are trimmed of surrounding blanks; a value enclosed in a matching
// pair of double or single quotes loses them. A line without "=" is a key with
// an empty value; lines beginning with ";" and every line that is not a
// section or key is kept as it stands when the file is written. Text is UTF-8
// (a leading byte-order mark is skipped and kept); "\r\n" line ends are read
// and kept.
//
// Thread-safe (no state); two writers of one file at the same moment leave one
// of the two versions whole (the file is replaced, never rewritten in place).
#pragma once

#include <string>

namespace platform {

// Files larger than this are not read as profiles (read as missing).
constexpr std::size_t kMaxProfileBytes = 1 << 20;

// The value of key in section of the profile text, or the default with its
// trailing blanks removed when the section or key is missing.
std::string ProfileLookup(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& default_value);

// The profile text with key in section set to value: the first matching key's
// line is rewritten as "key=value" (keeping the key as it was written and the
// line's end); a missing key is added after the section's last non-blank
// line; a missing section is added at the end with the key. Every other line
// stays as it is.
std::string ProfileUpdate(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& value);

// ProfileLookup over a file. A file that is missing, unreadable or too large
// gives the default.
std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& default_value);

// Writes key=value into section of a profile file that exists. The file is
// never created: a missing file fails with errno ENOENT. Section, key and value
// must not contain line breaks, the key no "=" and the section no "]" (errno
// EINVAL). The new text replaces the file through a temporary file in the same
// folder, keeping its permission bits; a file reached through a link is
// written at the link's target. Returns false on failure, leaving the old file
// whole.
bool WriteExistingProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& value);

}  // namespace platform
