/*
 * Reads and changes single keys in INI-style text. Lookup and update share ParseProfile, which
 * keeps each line's exact text and line end beside its parsed meaning, so that joining the lines
 * again reproduces untouched ones byte for byte. ProfileLookup and ProfileUpdate work on strings
 * alone; GetProfileString and WriteExistingProfileString add the file access, and the writer
 * checks its arguments before it touches the file.
 */
#include "platform/sys/profile.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "platform/sys/file.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Folds ASCII letters only, whatever the locale, so the bytes of accented UTF-8 letters must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return TrimRight(s.substr(b));
}

constexpr char kBom[] = "\xEF\xBB\xBF";

// One line of a profile: its text without the line end, the end itself, and
// what it means.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string body;  // without the line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
  std::string name;  // section or key name
  std::string value; // key value, trimmed, quotes kept
};

Line ParseLine(std::string body, std::string end) {
  Line l;
  l.body = std::move(body);
  l.end = std::move(end);
  const std::string s = Trim(l.body);
  // A ";" marks a comment only at the start of a line: "a=1 ; x" has the value "1 ; x".
  if (s.empty() || s[0] == ';') return l;
  if (s[0] == '[') {
    // The last "]" closes the name and text after it is ignored: "[a]b] x" names the section
    // "a]b". A line with no "]" falls through and is taken as a key.
    const std::size_t close = s.rfind(']');
    if (close != std::string::npos && close > 0) {
      l.kind = Line::kSection;
      l.name = s.substr(1, close - 1);
      return l;
    }
  }
  l.kind = Line::kKey;
  // Only the first "=" separates, so "a=b=c" is key "a" with value "b=c". A line without one is a
  // key with an empty value.
  const std::size_t eq = s.find('=');
  if (eq == std::string::npos) {
    l.name = s;
  } else {
    l.name = TrimRight(s.substr(0, eq));
    l.value = Trim(s.substr(eq + 1));
  }
  return l;
}

// Splits the text into lines; a byte-order mark at the start is kept in
// *prefix and not parsed.
std::vector<Line> ParseProfile(const std::string& text, std::string* prefix) {
  std::size_t pos = 0;
  prefix->clear();
  if (text.compare(0, 3, kBom) == 0) {
    *prefix = kBom;
    pos = 3;
  }
  std::vector<Line> lines;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string body, end;
    if (nl == std::string::npos) {
      body = text.substr(pos);
      pos = text.size();
    } else {
      body = text.substr(pos, nl - pos);
      end = "\n";
      pos = nl + 1;
      // The "\r" belongs to the line end only when "\n" follows it directly; elsewhere it stays in
      // the body.
      if (!body.empty() && body.back() == '\r') {
        body.pop_back();
        end = "\r\n";
      }
    }
    lines.push_back(ParseLine(std::move(body), std::move(end)));
  }
  return lines;
}

// Index of the first section line named so, or -1.
long FindSection(const std::vector<Line>& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) return static_cast<long>(i);
  }
  return -1;
}

// One past the last line of the section that starts at index s.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t s) {
  std::size_t i = s + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

std::string StripQuotes(const std::string& v) {
  // Removes one matching pair at most; the length test keeps a lone quote from counting as both
  // ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string ProfileLookup(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& default_value) {
  std::string prefix;
  const std::vector<Line> lines = ParseProfile(text, &prefix);
  const long s = FindSection(lines, section);
  if (s >= 0) {
    const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(s));
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return StripQuotes(lines[i].value);
    }
  }
  // Reached only when the section or key is missing; a key with an empty value returns "" from the
  // loop above.
  return TrimRight(default_value);
}

std::string ProfileUpdate(const std::string& text, const std::string& section,
                          const std::string& key, const std::string& value) {
  std::string prefix;
  std::vector<Line> lines = ParseProfile(text, &prefix);
  // New lines take the file's own line end.
  const std::string eol = (!lines.empty() && lines[0].end == "\r\n") ? "\r\n" : "\n";
  const long s = FindSection(lines, section);
  if (s < 0) {
    // Without a line end here, the new section header would be glued to the file's last line.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    lines.push_back(ParseLine("[" + section + "]", eol));
    lines.push_back(ParseLine(key + "=" + value, eol));
  } else {
    const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(s));
    // Starting at the header makes a new key in an empty section follow the header directly.
    std::size_t last = static_cast<std::size_t>(s);  // last non-blank line of the section
    bool done = false;
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end && !done; ++i) {
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) {
        // Keeps the file's spelling of the key and its line end, but not the spacing: "  Size = 3"
        // set to 4 becomes "Size=4".
        lines[i] = ParseLine(lines[i].name + "=" + value, lines[i].end.empty() ? std::string() : lines[i].end);
        done = true;
      } else if (!Trim(lines[i].body).empty()) {
        last = i;
      }
    }
    if (!done) {
      if (lines[last].end.empty()) lines[last].end = eol;
      // Inserting after the last non-blank line keeps the blank lines before the next section
      // where they were: "x=1", "", "[b]" becomes "x=1", "y=2", "", "[b]".
      lines.insert(lines.begin() + static_cast<long>(last) + 1, ParseLine(key + "=" + value, eol));
    }
  }
  std::string out = prefix;
  for (const Line& l : lines) out += l.body + l.end;
  return out;
}

std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& default_value) {
  std::string text;
  if (!ReadWholeFile(file, &text, kMaxProfileBytes)) return TrimRight(default_value);
  return ProfileLookup(text, section, key, default_value);
}

bool WriteExistingProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& value) {
  // A line break would add lines of its own to the profile, and a "=" inside the key would move
  // the point where the line is split when read back.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      key.find('=') != std::string::npos || section.find(']') != std::string::npos || Trim(key).empty()) {
    errno = EINVAL;
    return false;
  }
  std::error_code ec;
  // Resolving links first makes the read and the replacement act on the file a link points to, not
  // on the link. It also fails for a missing file, so none is created.
  const std::filesystem::path target = std::filesystem::canonical(file, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  std::string text;
  FileError error;
  if (!ReadWholeFile(target.string(), &text, kMaxProfileBytes, &error)) {
    errno = error.error;
    return false;
  }
  const std::string updated = ProfileUpdate(text, section, key, value);
  // The mask drops the file type from st_mode and passes on the permission, set-id and sticky
  // bits.
  if (!ReplaceFileContents(target.string(), updated.data(), updated.size(), st.st_mode & 07777, &error)) {
    errno = error.error;
    return false;
  }
  return true;
}

}  // namespace platform

