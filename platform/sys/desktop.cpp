#include "platform/sys/desktop.h"
#include "platform/sys/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/process.h"

namespace platform {
namespace {

// Types whose files are programs whatever their mode.
const char* const kProgramTypes[] = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
};

constexpr std::size_t kSniffBytes = 4096;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectDeleter>;

std::mutex g_launcher_mutex;
std::shared_ptr<DesktopLauncher> g_launcher;

// Reads up to kSniffBytes of a regular file without following a final link.
bool ReadHead(const std::string& path, std::string* head) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  head->assign(kSniffBytes, '\0');
  std::size_t got = 0;
  bool ok = true;
  while (got < head->size()) {
    ssize_t n = ::read(fd, head->data() + got, head->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head->resize(got);
  return ok;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GuessType(const std::string& path, const std::string& head) {
  gboolean uncertain = FALSE;
  GCharPtr type(g_content_type_guess(BaseName(path).c_str(), reinterpret_cast<const guchar*>(head.data()),
                                     head.size(), &uncertain));
  return type ? std::string(type.get()) : std::string();
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// True when the first line that is not blank or a comment is "[Desktop Entry]".
bool LooksLikeDesktopEntry(const std::string& head) {
  std::size_t pos = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < head.size()) {
    std::size_t nl = head.find('\n', pos);
    std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] != '#') return line.substr(b) == "[Desktop Entry]";
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return false;
}

bool IsFieldLetter(char c) {
  switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'c': case 'k': case 'i':
    case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
      return true;
    default:
      return false;
  }
}

std::string ResolveExecutable(const char* executable) {
  if (!executable || !*executable) return std::string();
  std::string found;
  if (std::string(executable).find('/') != std::string::npos) {
    found = executable;
  } else {
    GCharPtr in_path(g_find_program_in_path(executable));
    if (!in_path) return std::string();
    found = in_path.get();
  }
  char resolved[PATH_MAX];
  return ::realpath(found.c_str(), resolved) ? std::string(resolved) : std::string();
}

LaunchResult Launch(GAppInfo* app, const std::string& file, const std::string& uri) {
  LaunchResult r;
  if (!app) {
    r.status = LaunchStatus::kNoApplication;
    return r;
  }
  const char* id = g_app_info_get_id(app);
  r.application = id ? id : "";
  ExecTarget target;
  target.file = file;
  target.uri = uri;
  const char* name = g_app_info_get_name(app);
  target.name = name ? name : "";
  if (G_IS_DESKTOP_APP_INFO(app)) {
    GDesktopAppInfo* d = G_DESKTOP_APP_INFO(app);
    if (g_desktop_app_info_get_boolean(d, "Terminal")) {
      // It needs a terminal to run in, which we do not pick for the user.
      r.status = LaunchStatus::kFailed;
      r.error = ENOTSUP;
      return r;
    }
    const char* desktop_file = g_desktop_app_info_get_filename(d);
    target.desktop_file = desktop_file ? desktop_file : "";
    GCharPtr icon(g_desktop_app_info_get_string(d, "Icon"));
    target.icon = icon ? icon.get() : "";
  }
  const char* commandline = g_app_info_get_commandline(app);
  std::vector<std::string> args, argv;
  if (!commandline) {
    r.status = LaunchStatus::kNoApplication;
    return r;
  }
  if (!SplitExecLine(commandline, &args) || !ExpandExecArgs(args, target, &argv)) {
    r.status = LaunchStatus::kFailed;
    r.error = EINVAL;
    return r;
  }
  pid_t pid = -1;
  if (!SpawnProcess(argv, &pid)) {
    r.status = LaunchStatus::kFailed;
    r.error = errno;
    return r;
  }
  r.status = LaunchStatus::kStarted;
  r.pid = pid;
  return r;
}

class GioLauncher : public DesktopLauncher {
 public:
  LaunchResult OpenFile(const std::string& path) override {
    if (IsProgramOrLauncher(path)) {
      LaunchResult r;
      r.status = LaunchStatus::kRefusedProgram;
      return r;
    }
    const std::string type = ContentTypeOf(path);
    AppInfo app(type.empty() ? nullptr : g_app_info_get_default_for_type(type.c_str(), FALSE));
    return Launch(app.get(), path, FileUri(path));
  }

  LaunchResult OpenFolder(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || path.empty() || path[0] != '/') {
      LaunchResult r;
      r.error = errno ? errno : ENOTDIR;
      return r;
    }
    AppInfo app(g_app_info_get_default_for_type("inode/directory", FALSE));
    return Launch(app.get(), path, FileUri(path));
  }

  LaunchResult OpenInBrowser(const std::string& target) override {
    std::string file = target, uri;
    if (!target.empty() && target[0] == '/') {
      uri = FileUri(target);
    } else if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 ||
               target.rfind("file:///", 0) == 0) {
      uri = target;
    } else {
      LaunchResult r;
      r.error = EINVAL;
      return r;
    }
    AppInfo app(g_app_info_get_default_for_uri_scheme("https"));
    if (!app) app.reset(g_app_info_get_default_for_uri_scheme("http"));
    if (!app) app.reset(g_app_info_get_default_for_type("text/html", FALSE));
    return Launch(app.get(), file, uri);
  }

  std::string DefaultApplicationPath(const std::string& path) override {
    const std::string type = ContentTypeOf(path);
    if (type.empty()) return std::string();
    AppInfo app(g_app_info_get_default_for_type(type.c_str(), FALSE));
    // GIO's own idea of the executable splits the command line at blanks even
    // inside quotes, so the first argument is taken from our own split.
    const char* commandline = app ? g_app_info_get_commandline(app.get()) : nullptr;
    std::vector<std::string> args;
    if (!commandline || !SplitExecLine(commandline, &args) || args.empty()) return std::string();
    return ResolveExecutable(args[0].c_str());
  }
};

}  // namespace

std::shared_ptr<DesktopLauncher> MakeGioLauncher() { return std::make_shared<GioLauncher>(); }

std::shared_ptr<DesktopLauncher> CurrentDesktopLauncher() {
  std::lock_guard<std::mutex> lock(g_launcher_mutex);
  if (!g_launcher) g_launcher = MakeGioLauncher();
  return g_launcher;
}

std::shared_ptr<DesktopLauncher> SetDesktopLauncher(std::shared_ptr<DesktopLauncher> launcher) {
  std::lock_guard<std::mutex> lock(g_launcher_mutex);
  std::shared_ptr<DesktopLauncher> previous = std::move(g_launcher);
  g_launcher = launcher ? std::move(launcher) : MakeGioLauncher();
  return previous ? previous : MakeGioLauncher();
}

bool SplitExecLine(const std::string& exec, std::vector<std::string>* args) {
  enum { kOut, kDouble, kSingle } state = kOut;
  std::vector<std::string> out;
  std::string current;
  bool in_arg = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    const bool has_next = i + 1 < exec.size();
    if (state == kOut) {
      if (c == ' ' || c == '\t' || c == '\n') {
        if (in_arg) out.push_back(current);
        current.clear();
        in_arg = false;
        continue;
      }
      in_arg = true;
      if (c == '"') {
        state = kDouble;
      } else if (c == '\'') {
        state = kSingle;
      } else if (c == '\\' && has_next) {
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
      continue;
    }
    // Inside quotes a file name must never be put into the text.
    if (c == '%') {
      if (!has_next || exec[i + 1] != '%') return false;
      current += "%%";
      ++i;
      continue;
    }
    if (state == kDouble) {
      if (c == '"') {
        state = kOut;
      } else if (c == '\\' && has_next &&
                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
    } else if (c == '\'') {
      state = kOut;
    } else {
      current.push_back(c);
    }
  }
  if (state != kOut) return false;
  if (in_arg) out.push_back(current);
  args->swap(out);
  return true;
}

bool ExpandExecArgs(const std::vector<std::string>& args, const ExecTarget& target,
                    std::vector<std::string>* argv) {
  if (args.empty()) return false;
  std::vector<std::string> out;
  bool file_given = false;
  for (const std::string& arg : args) {
    if (arg == "%f" || arg == "%F") {
      out.push_back(target.file);
      file_given = true;
      continue;
    }
    if (arg == "%u" || arg == "%U") {
      out.push_back(target.uri);
      file_given = true;
      continue;
    }
    if (arg == "%i") {
      if (!target.icon.empty()) {
        out.push_back("--icon");
        out.push_back(target.icon);
      }
      continue;
    }
    std::string expanded;
    bool only_dropped_codes = !arg.empty();
    for (std::size_t j = 0; j < arg.size(); ++j) {
      if (arg[j] != '%') {
        expanded.push_back(arg[j]);
        only_dropped_codes = false;
        continue;
      }
      if (j + 1 >= arg.size()) return false;
      const char code = arg[++j];
      if (code == '%') {
        expanded.push_back('%');
        only_dropped_codes = false;
        continue;
      }
      if (!IsFieldLetter(code)) return false;
      switch (code) {
        case 'f': case 'F': expanded += target.file; file_given = true; break;
        case 'u': case 'U': expanded += target.uri; file_given = true; break;
        case 'c': expanded += target.name; break;
        case 'k': expanded += target.desktop_file; break;
        case 'i': expanded += target.icon; break;
        default: continue;  // deprecated codes stand for nothing
      }
      only_dropped_codes = false;
    }
    if (!only_dropped_codes) out.push_back(expanded);
  }
  if (out.empty() || out[0].empty()) return false;  // the line names no program
  if (!file_given && !target.file.empty()) out.push_back(target.file);
  argv->swap(out);
  return true;
}

std::string FileUri(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

std::string ContentTypeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  if (S_ISDIR(st.st_mode)) return "inode/directory";
  if (!S_ISREG(st.st_mode)) return std::string();
  std::string head;
  if (!ReadHead(path, &head)) return std::string();
  return GuessType(path, head);
}

bool IsProgramOrLauncher(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  std::string head;
  if (!ReadHead(path, &head)) return true;
  // FAT, exFAT and FUSE mounts give every file the execute bits: there they
  // say nothing, and the content alone decides.
  const bool executable_bit =
      (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && FileSystemKeepsModes(path);
  if (head.compare(0, 4, "\x7f" "ELF") == 0) return true;
  if (executable_bit && head.compare(0, 2, "#!") == 0) return true;
  if (EndsWithNoCase(path, ".desktop") || LooksLikeDesktopEntry(head)) return true;
  const std::string type = GuessType(path, head);
  if (type.empty()) return true;
  for (const char* program : kProgramTypes) {
    if (g_content_type_is_a(type.c_str(), program)) return true;
  }
  return executable_bit && g_content_type_can_be_executable(type.c_str());
}

}  // namespace platform
