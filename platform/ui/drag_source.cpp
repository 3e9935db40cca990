#include "platform/ui/drag_source.h"

#include <cstring>
#include <mutex>

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/toplevel.h>

namespace platform::ui {
namespace {

std::mutex g_loop_mutex;
DragLoop g_loop;

// RFC 3986 unreserved characters and "/" stay; every other byte of the
// path is percent-encoded, so any file name survives the trip.
std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file:" URI ("file:///p" or "file://localhost/p");
// "" for anything else or a malformed escape.
std::string PathOfUri(const std::string& uri) {
  std::string rest;
  if (uri.rfind("file:///", 0) == 0) {
    rest = uri.substr(7);
  } else if (uri.rfind("file://localhost/", 0) == 0) {
    rest = uri.substr(16);
  } else {
    return {};
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return {};
    const int hi = HexValue(rest[i + 1]);
    const int lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return {};
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

// The file list format (text/uri-list), produced by the provider the first
// time a target asks for it.
class LazyFileData : public wxDataObjectSimple {
 public:
  explicit LazyFileData(FileDragProvider& provider) : wxDataObjectSimple(wxDF_FILENAME), provider_(provider) {}

  using wxDataObjectSimple::GetDataHere;
  using wxDataObjectSimple::GetDataSize;
  using wxDataObjectSimple::SetData;

  size_t GetDataSize() const override {
    Render();
    return list_.size();
  }
  bool GetDataHere(void* buf) const override {
    Render();
    if (!list_.empty()) std::memcpy(buf, list_.data(), list_.size());
    return true;
  }
  // A drag source only gives.
  bool SetData(size_t, const void*) override { return false; }

 private:
  void Render() const {
    if (rendered_) return;
    rendered_ = true;
    for (const std::string& path : provider_.ProvideFiles()) list_ += FileUri(path) + "\r\n";
  }

  FileDragProvider& provider_;
  mutable bool rendered_ = false;
  mutable std::string list_;
};

DragOutcome RunToolkitDrag(wxWindow* source, wxDataObject& data, bool allowMove) {
  wxDropSource drop(data, source);
  switch (drop.DoDragDrop(allowMove ? wxDrag_AllowMove : wxDrag_CopyOnly)) {
    case wxDragCopy: return DragOutcome::kCopied;
    case wxDragMove: return DragOutcome::kMoved;
    default: return DragOutcome::kNone;
  }
}

}  // namespace

wxDataObject* NewLazyFileData(FileDragProvider& provider) { return new LazyFileData(provider); }

std::string RequestUriList(wxDataObject& data) {
  const wxDataFormat format(wxDF_FILENAME);
  if (!data.IsSupported(format, wxDataObject::Get)) return {};
  const size_t size = data.GetDataSize(format);
  if (size == 0) return {};
  std::string bytes(size, '\0');
  if (!data.GetDataHere(format, bytes.data())) return {};
  // A terminating NUL, which some sources add, is not part of the list.
  const auto nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  return bytes;
}

std::vector<std::string> RequestDroppedFiles(wxDataObject& data) {
  const std::string list = RequestUriList(data);
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string path = PathOfUri(line);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

DragOutcome RunFileDrag(wxWindow* source, FileDragProvider& provider, bool allowMove) {
  LazyFileData data(provider);
  DragLoop loop;
  {
    std::lock_guard<std::mutex> lock(g_loop_mutex);
    loop = g_loop;
  }
  const DragOutcome outcome = loop ? loop(source, data, allowMove) : RunToolkitDrag(source, data, allowMove);
  // A drop onto one of our own windows is handed over after the drop; let
  // it arrive while the caller still marks itself busy.
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
  return outcome;
}

DragLoop SetDragLoopForTesting(DragLoop loop) {
  std::lock_guard<std::mutex> lock(g_loop_mutex);
  DragLoop previous = std::move(g_loop);
  g_loop = std::move(loop);
  return previous;
}

void SetKeepAbove(wxWindow* window, bool above) {
  auto* top = dynamic_cast<wxTopLevelWindow*>(window);
  if (!top) return;
  const long style = top->GetWindowStyleFlag();
  const long wanted = above ? (style | wxSTAY_ON_TOP) : (style & ~static_cast<long>(wxSTAY_ON_TOP));
  if (wanted != style) top->SetWindowStyleFlag(wanted);
  if (above) top->Raise();
}

}  // namespace platform::ui
