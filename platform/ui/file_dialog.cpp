/*
 * Answers open-file requests through a replaceable function and converts filter strings on the
 * way. A request goes unchanged to the installed function. With none installed, its filter string
 * is parsed into entries, rebuilt in the toolkit's form and given to a modal wxFileDialog. The
 * installed function is one static object shared by the calls that show and replace it, without a
 * lock.
 */
#include "platform/ui/file_dialog.h"

#include <cctype>

#include <wx/filedlg.h>


namespace platform::ui {
namespace {

// Empty pieces are kept, so n separators give n + 1 parts: "A|*.a||" becomes "A", "*.a", "", "".
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::string> RealDialog(const OpenFileRequest& r) {
  wxFileDialog dialog(r.owner, wxString::FromUTF8(r.title), wxString::FromUTF8(r.folder), wxEmptyString,
                      wxString::FromUTF8(ToolkitFilter(ParseFileFilter(r.filter))),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath().utf8_string();
}

OpenFileFunction& Current() {
  static OpenFileFunction fn;
  return fn;
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<FileFilter> out;
  const std::vector<std::string> parts = Split(filter, '|');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // The empty pair left by a closing "||" stops the loop here; a half-empty pair does the same,
    // and later entries are dropped.
    if (parts[i].empty() || parts[i + 1].empty()) break;
    FileFilter f;
    f.name = parts[i];
    for (const std::string& p : Split(parts[i + 1], ';')) {
      if (!p.empty()) f.patterns.push_back(p);
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::string ToolkitFilter(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const FileFilter& f : filters) {
    std::string patterns;
    for (const std::string& p : f.patterns) {
      if (!patterns.empty()) patterns += ';';
      patterns += p;
      const std::string up = Upper(p);
      // A pattern without lower-case letters, such as "*.*", is added just once.
      if (up != p) patterns += ';' + up;
    }
    if (!out.empty()) out += '|';
    out += f.name + '|' + patterns;
  }
  return out;
}

std::optional<std::string> ShowOpenFileDialog(const OpenFileRequest& request) {
  if (Current()) return Current()(request);
  return RealDialog(request);
}

OpenFileFunction SetOpenFileFunction(OpenFileFunction fn) {
  // The old function must be moved out before the next line overwrites it.
  OpenFileFunction previous = std::move(Current());
  Current() = std::move(fn);
  return previous;
}

}  // namespace platform::ui
