// The real Selvane program from start to end, on an X server of its own with
// real mouse clicks (xdotool): a fresh data folder holding only a screen, the
// first start enrols by clicking symbols on the grid, a file is dropped and
// encrypted, Exit; the second start verifies by clicking the same symbols and
// lists the encrypted file. Dragging a file from another program cannot be
// scripted on a bare X server, so the drop comes through the program's
// SELV_TEST_DROP hook (of SelvaneWithTestHooks, the program built for the
// tests), which hands the path to the list as a drop would; the
// list's labels come back through SELV_TEST_REPORT. Two sticks made from one
// image (FAT through FUSE, skipped where FUSE is missing) carry the program
// each, and what one Selvane decrypted stays with it whatever the other does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <map>
#include <optional>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filemanager/app.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/text_util.h"
#include "filemanager/tests/main_dialog_support.h"
#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/grid.h"
#include "platform/sys/paths.h"
#include "platform/sys/profile.h"
#include "platform/tests/fat_volumes.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/font.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/testmain/private_display.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kWindowWait = std::chrono::seconds(60);

using platform::ui::testing::Capture;
using platform::ui::testing::HaveCommand;
using platform::ui::testing::PrivateDisplay;

struct WindowBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool found = false;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    if (!HaveCommand("Xvfb") || !HaveCommand("xdotool") || !HaveCommand("python3")) {
      GTEST_SKIP() << "needs Xvfb, xdotool and python3";
    }
    program = fs::path(platform::ProgramPath()).parent_path().string() + "/SelvaneWithTestHooks";
    if (!Exists(program)) GTEST_SKIP() << "SelvaneWithTestHooks is not built beside the tests";
    ASSERT_FALSE(x.display().empty());
    RegisterKeyGlyphDialogs();
    RegisterSelvaneResources();
  }

  std::string Xdo(const std::string& args) { return Capture("DISPLAY=" + x.display() + " xdotool " + args + " 2>/dev/null"); }

  WindowBox WaitForWindow(const std::string& title) {
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      const std::string ids = Xdo("search --onlyvisible --name '^" + title + "$'");
      if (!ids.empty()) {
        const std::string id = ids.substr(0, ids.find('\n'));
        WindowBox box;
        const std::string shell = Xdo("getwindowgeometry --shell " + id);
        std::sscanf(shell.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &box.x, &box.y, &box.w, &box.h);
        box.found = box.w > 0;
        if (box.found) {
          std::this_thread::sleep_for(std::chrono::milliseconds(700));  // laid out and drawn
          return box;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "no window " << title;
    return {};
  }

  void Click(const WindowBox& box, int x0, int y0) {
    Xdo("mousemove " + std::to_string(box.x + x0) + " " + std::to_string(box.y + y0) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }

  // The centre of a template control, in client pixels, as the window layer
  // places it from the template's font.
  static std::pair<int, int> ControlCentre(int dialogId, int controlId) {
    const platform::ui::DialogTemplate* t = platform::ui::FindDialogTemplate(dialogId, platform::Language::English);
    if (!t) return {-1, -1};
    const auto base = platform::ui::MeasureBaseUnits(platform::ui::ResolveFont(t->font_face, t->font_points));
    for (const auto& c : t->controls) {
      if (c.id == controlId) {
        return {platform::ui::DialogUnitsToPixelsX(c.x + c.cx / 2, base),
                platform::ui::DialogUnitsToPixelsY(c.y + c.cy / 2, base)};
      }
    }
    return {-1, -1};
  }

  // Clicks the KeyGlyphs (cells of the 4 x 4 grid, fixed positions; the
  // registered ones unless others are given) and Input.
  void EnterKeyGlyphs(const WindowBox& box, const std::vector<int>& cells = {std::begin(kCells), std::end(kCells)}) {
    const GridMetrics m = GridMetricsFor(0, 0);
    for (int cell : cells) {
      const int row = cell / m.cells, col = cell % m.cells;
      Click(box, m.originX + col * m.pitchX + m.pitchX / 2, m.originY + row * m.pitchY + m.pitchY / 2);
    }
    Click(box, ButtonRowLeft(0) + 31, SymbolDialogSize(0).height - 80 + 10);
  }

  // Starts the program at programFolder (prog when none is given).
  pid_t Start(const std::vector<std::string>& extraEnv, const std::string& programFolder = {}) {
    std::vector<std::string> env{"DISPLAY=" + x.display(), "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                 "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + dir.Sub("run"),
                                 "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
    // A library the test run preloads (one that changes what the kernel
    // shows the program) goes into the program too.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    // In the sanitizer build: the toolkit's libraries keep caches for the
    // life of the process; those are not the program's leaks.
    const std::string suppressions = dir.Sub("lsan.supp");
    std::string list;
    for (const char* lib : {"libgtk-3.so", "libgdk-3.so", "libglib-2.0.so", "libgobject-2.0.so", "libgio-2.0.so",
                            "libfontconfig.so", "libpango-1.0.so", "libpangoft2-1.0.so", "libpangocairo-1.0.so",
                            "libcairo.so", "libharfbuzz.so", "libX11.so", "libatk-bridge-2.0.so", "libatspi.so",
                            "libdbus-1.so"}) {
      list += std::string("leak:") + lib + "\n";
    }
    WriteBytes(suppressions, list);
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    // An extra "NAME=value" replaces the one above; "NAME" alone removes it.
    for (const std::string& extra : extraEnv) {
      const std::string name = extra.substr(0, extra.find('='));
      std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
      if (extra.find('=') != std::string::npos) env.push_back(extra);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(asUser->second) != 0 || ::setuid(asUser->first) != 0)) {
        ::_exit(126);
      }
      if (asUser) ::umask(002);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string path = (programFolder.empty() ? prog : programFolder) + "/Selvane";
      char* argv[] = {path.data(), nullptr};
      ::execve(path.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // The program's exit code once it ends; -1 when it does not (it is killed).
  int ExitCode(pid_t pid) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }

  // Waits for the program to end; kills it when it does not.
  bool Ended(pid_t pid) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
  }

  bool ListedSoon(const std::string& report, const std::string& label) {
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      if (("\n" + ReadBytes(report)).find("\n" + label + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  static constexpr int kCells[] = {0, 5, 10};
  // When set, the program runs as this user and group (no others), umask 002.
  std::optional<std::pair<uid_t, gid_t>> asUser;
  PrivateDisplay x;
  TempDir dir;
  std::string program, prog;
};

TEST_F(EndToEndTest, EnrolDropRestartVerifyAndFindTheEncryptedFile) {
  // A fresh data folder beside a copy of the program: only a screen in it.
  prog = dir.MakeDir("prog");
  dir.MakeDir("prog/selv");
  ::mkdir(dir.Sub("run").c_str(), 0700);
  fs::copy_file(program, prog + "/Selvane");
  ASSERT_EQ(std::system(("python3 " SELV_SOURCE_DIR "/scripts/make-sample-screen " + prog + "/selv/Sample.bmp").c_str()),
            0);
  const std::string docs = dir.MakeDir("docs");
  const auto rest = platform::StripDrive(docs, platform::DriveOf(prog));
  ASSERT_TRUE(rest.has_value());
  WriteBytes(prog + "/selv/selv.ini", "[FOLDER]\nDEFAULT=" + *rest + "\n");
  const std::string plain = dir.Sub("report.txt");
  WriteBytes(plain, "quarterly numbers\n");

  // First start: no user record, so the registration comes first.
  const pid_t first = Start({"SELV_TEST_DROP=" + plain, "SELV_TEST_REPORT=" + dir.Sub("list1")});
  const WindowBox registration = WaitForWindow("Initial Registration");
  ASSERT_TRUE(registration.found);
  const auto [rx, ry] = ControlCentre(IDD_KG_REGISTRATION, IDC_KG_REGISTER);
  Click(registration, rx, ry);
  const WindowBox grid = WaitForWindow("KeyGlyph Registration");
  ASSERT_TRUE(grid.found);
  EnterKeyGlyphs(grid);  // first entry
  EnterKeyGlyphs(grid);  // the same again
  EXPECT_TRUE(ListedSoon(dir.Sub("list1"), "report.txt.tvo"));
  const WindowBox main1 = WaitForWindow("Selvane");
  const auto [ex, ey] = ControlCentre(IDD_SELVANE_DIALOG, IDC_EXIT);
  Click(main1, ex, ey);
  EXPECT_TRUE(Ended(first));

  ASSERT_TRUE(Exists(docs + "/report.txt.tvo"));
  EXPECT_EQ(ReadBytes(docs + "/report.txt.tvo").find("quarterly"), std::string::npos);
  EXPECT_EQ(ReadBytes(plain), "quarterly numbers\n");
  EXPECT_TRUE(Exists(prog + "/selv/selv"));  // the user record
  EXPECT_TRUE(Names(prog + "/selv/temp").empty());

  // Second start: verification with the same clicks, and the file is listed.
  const pid_t second = Start({"SELV_TEST_REPORT=" + dir.Sub("list2")});
  const WindowBox verify = WaitForWindow("Verification KeyGlyph Input");
  ASSERT_TRUE(verify.found);
  // Meanwhile another Selvane on the same data folder, with another runtime
  // folder or with none, is told that one already runs there and ends.
  ::mkdir(dir.Sub("run-other").c_str(), 0700);
  for (const std::string& runtime : {"XDG_RUNTIME_DIR=" + dir.Sub("run-other"), std::string("XDG_RUNTIME_DIR")}) {
    SCOPED_TRACE(runtime);
    const pid_t other = Start({runtime});
    const WindowBox box = WaitForWindow("Selvane");
    if (box.found) Click(box, box.w / 2, box.h - 22);  // its OK button
    EXPECT_EQ(ExitCode(other), 1);                     // ended, or killed
    ASSERT_TRUE(box.found);
  }
  EnterKeyGlyphs(verify);
  EXPECT_TRUE(ListedSoon(dir.Sub("list2"), "report.txt.tvo"));
  const WindowBox main2 = WaitForWindow("Selvane");
  Click(main2, ex, ey);
  EXPECT_TRUE(Ended(second));
}

// Two sticks made from one image (two FAT file systems of one volume id,
// mounted through FUSE), each with the real program and its data folder, and
// one person's home for both: a Selvane on each. Text files open in a
// stand-in editor (a shell under a name of its own, the desktop's default for
// text files in the private home) that reads the file once, holds nothing
// open, and saves when the test tells it to, as vim does.
class TwoSticksEndToEndTest : public EndToEndTest {
 protected:
  struct Window {
    std::string id;
    WindowBox box;
  };

  // The size of each stick: room for two copies of the program besides its own.
  virtual long long StickBytes() const { return 3 * static_cast<long long>(fs::file_size(program)) + (16ll << 20); }

  void SetUp() override {
    EndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string whyNot = fat.Mount(2, StickBytes());
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    ::mkdir(dir.Sub("run").c_str(), 0700);
    const std::string bin = dir.MakeDir("bin");
    control = dir.MakeDir("editor");
    fs::copy_file("/bin/sh", bin + "/stand-in-editor");
    ::chmod((bin + "/stand-in-editor").c_str(), 0755);
    WriteBytes(bin + "/edit.sh",
               "d='" + control + "'\n"
               "echo $$ > \"$d/pid\"\n"
               "cat -- \"$1\" > \"$d/read.part\" && mv \"$d/read.part\" \"$d/read\"\n"
               "while [ ! -e \"$d/save\" ] && [ ! -e \"$d/quit\" ]; do sleep 0.1; done\n"
               "if [ -e \"$d/save\" ]; then\n"
               "  if { cat -- \"$d/save\" > \"$1\"; } 2> \"$d/error\"; then echo saved > \"$d/result\";"
               " else echo failed > \"$d/result\"; fi\n"
               "fi\n"
               "while [ ! -e \"$d/quit\" ]; do sleep 0.1; done\n");
    const std::string apps = dir.MakeDir(".local/share/applications");
    WriteBytes(apps + "/stand-in-editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Stand-in Editor\n"
               "Exec=" + bin + "/stand-in-editor " + bin + "/edit.sh %f\nMimeType=text/plain;\n");
    WriteBytes(dir.MakeDir(".config") + "/mimeapps.list",
               "[Default Applications]\ntext/plain=stand-in-editor.desktop\n");
    for (int i = 0; i < 2; ++i) {
      const std::string stick = fat.at(i);
      // Copied by plain writes: the FUSE driver does no in-kernel copying.
      WriteBytes(stick + "/Selvane", ReadBytes(program));
      ::chmod((stick + "/Selvane").c_str(), 0755);
      ASSERT_TRUE(fs::create_directory(stick + "/selv"));
      ASSERT_TRUE(fs::create_directory(stick + "/docs"));
      ASSERT_EQ(std::system(("python3 " SELV_SOURCE_DIR "/scripts/make-sample-screen " + stick +
                             "/selv/Sample.bmp >/dev/null")
                                .c_str()),
                0);
      WriteBytes(stick + "/selv/selv.ini", "[FOLDER]\nDEFAULT=\\docs\n");
    }
  }

  void TearDown() override {
    EndEditor();
    for (pid_t pid : started) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t StartOn(int stick, const std::vector<std::string>& extraEnv = {}) {
    const pid_t pid = Start(extraEnv, fat.at(stick));
    started.push_back(pid);
    return pid;
  }

  // The visible windows of a process (titled title, when one is given).
  std::vector<Window> WindowsOf(pid_t pid, const std::string& title = {}) {
    std::vector<Window> windows;
    const std::string ids = Xdo("search --onlyvisible --pid " + std::to_string(pid) +
                                (title.empty() ? std::string() : " --name '^" + title + "$'"));
    std::size_t at = 0;
    while (at < ids.size()) {
      const std::size_t end = std::min(ids.find('\n', at), ids.size());
      Window w{ids.substr(at, end - at), {}};
      at = end + 1;
      if (w.id.empty()) continue;
      const std::string shell = Xdo("getwindowgeometry --shell " + w.id);
      std::sscanf(shell.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &w.box.x, &w.box.y, &w.box.w,
                  &w.box.h);
      w.box.found = w.box.w > 0;
      if (w.box.found) windows.push_back(w);
    }
    return windows;
  }

  // The window of the process with that title (the largest of them).
  Window WaitForWindowOf(pid_t pid, const std::string& title) {
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      std::vector<Window> windows = WindowsOf(pid, title);
      if (!windows.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // laid out and drawn
        windows = WindowsOf(pid, title);
        const auto largest = std::max_element(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
          return a.box.w * a.box.h < b.box.w * b.box.h;
        });
        if (largest != windows.end()) return *largest;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "no window " << title << " of process " << pid;
    return {};
  }

  // Answers Yes (Enter on the first button) to every window of the process
  // but its main one for the time given; how many were answered.
  int AnswerYes(pid_t pid, const Window& main, std::chrono::milliseconds during) {
    int answered = 0;
    const auto until = Clock::now() + during;
    while (Clock::now() < until) {
      for (const Window& w : WindowsOf(pid)) {
        if (w.id == main.id) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn
        Xdo("windowfocus --sync " + w.id + " key --clearmodifiers Return");
        ++answered;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return answered;
  }

  // Exit in the main window, every question after it answered Yes.
  bool ExitAnsweringYes(pid_t pid, const Window& main) {
    const auto [ex, ey] = ControlCentre(IDD_SELVANE_DIALOG, IDC_EXIT);
    Click(main.box, ex, ey);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return true;
      AnswerYes(pid, main, std::chrono::milliseconds(300));
    }
    return Ended(pid);
  }

  // The first start on a stick: registration, and the plain file dropped.
  void Enrol(int stick, const std::string& name, const std::string& content) {
    const std::string plain = dir.Sub(name);
    WriteBytes(plain, content);
    const std::string report = dir.Sub("enrol-list");
    ::unlink(report.c_str());
    const pid_t pid = StartOn(stick, {"SELV_TEST_DROP=" + plain, "SELV_TEST_REPORT=" + report});
    RegisterDropAndExit(pid, report, name + ".tvo");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Exists(fat.at(stick) + "/docs/" + name + ".tvo"));
  }

  // A first start's registration (the KeyGlyphs entered twice) until the
  // dropped file is listed as label, then Exit.
  void RegisterDropAndExit(pid_t pid, const std::string& report, const std::string& label) {
    const Window registration = WaitForWindowOf(pid, "Initial Registration");
    ASSERT_TRUE(registration.box.found);
    const auto [rx, ry] = ControlCentre(IDD_KG_REGISTRATION, IDC_KG_REGISTER);
    Click(registration.box, rx, ry);
    const Window grid = WaitForWindowOf(pid, "KeyGlyph Registration");
    ASSERT_TRUE(grid.box.found);
    EnterKeyGlyphs(grid.box);
    EnterKeyGlyphs(grid.box);
    ASSERT_TRUE(ListedSoon(report, label));
    const Window main = WaitForWindowOf(pid, "Selvane");
    ASSERT_TRUE(ExitAnsweringYes(pid, main));
  }

  // A later start on a stick: verified, its main window shown.
  Window Verify(pid_t pid) {
    const Window verify = WaitForWindowOf(pid, "Verification KeyGlyph Input");
    if (!verify.box.found) return {};
    EnterKeyGlyphs(verify.box);
    return WaitForWindowOf(pid, "Selvane");
  }

  // Opens the last row of the list (the one file of "docs") in the stand-in
  // editor; what the editor read, or nothing when no editor started.
  std::optional<std::string> OpenLastRow(const Window& main) {
    for (const char* name : {"pid", "read", "save", "result", "error", "quit"}) {
      ::unlink((control + "/" + name).c_str());
    }
    const auto [lx, ly] = ControlCentre(IDD_SELVANE_DIALOG, IDC_FOLDER_LIST);
    Click(main.box, lx, ly);
    Xdo("key --clearmodifiers End");
    Xdo("key --clearmodifiers Return");
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      if (Exists(control + "/read")) return ReadBytes(control + "/read");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
  }

  // The editor saves text into the file it has open; what it said.
  std::string EditorSaves(const std::string& text) {
    WriteBytes(control + "/save.part", text);
    ::rename((control + "/save.part").c_str(), (control + "/save").c_str());
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until && !Exists(control + "/result")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ReadBytes(control + "/result") + ReadBytes(control + "/error");
  }

  // The editor ends.
  void EndEditor() {
    if (control.empty() || !Exists(control + "/pid")) return;
    WriteBytes(control + "/quit", "");
    const pid_t pid = static_cast<pid_t>(std::atol(ReadBytes(control + "/pid").c_str()));
    for (int i = 0; i < 100 && pid > 0 && ::kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::unlink((control + "/pid").c_str());
  }

  // Every file below a folder with its bytes.
  static std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) files[fs::relative(it->path(), folder).string()] = ReadBytes(it->path().string());
    }
    return files;
  }

  // What a session of a stick reads of its one file, through the editor.
  std::string ReadThroughSelvane(int stick) {
    const pid_t pid = StartOn(stick);
    const Window main = Verify(pid);
    if (!main.box.found) return "(no main window)";
    const std::optional<std::string> read = OpenLastRow(main);
    EndEditor();
    EXPECT_TRUE(ExitAnsweringYes(pid, main));
    return read.value_or("(no editor started)");
  }

  selv_testing::FatVolumes fat;  // unmounted before the scratch folder goes
  std::string control;           // where the stand-in editor is told what to do
  std::vector<pid_t> started;
};

// Selvane A has a file open in an editor that holds nothing open; Selvane B
// starts on the other stick and ends with Exit meanwhile. The editor's save
// still lands in A's plaintext, and it goes back into A's file.
TEST_F(TwoSticksEndToEndTest, AnotherStickStartingAndEndingLeavesAnOpenEditorsPlaintext) {
  Enrol(0, "alpha.txt", "alpha's words\n");
  Enrol(1, "beta.txt", "beta's words\n");
  const std::map<std::string, std::string> stickB = FilesUnder(fat.at(1) + "/docs");

  const pid_t a = StartOn(0);
  const Window mainA = Verify(a);
  ASSERT_TRUE(mainA.box.found);
  ASSERT_EQ(OpenLastRow(mainA), std::optional<std::string>("alpha's words\n"));

  const pid_t b = StartOn(1);
  const Window mainB = Verify(b);
  ASSERT_TRUE(mainB.box.found);
  AnswerYes(b, mainB, std::chrono::seconds(3));
  ASSERT_TRUE(ExitAnsweringYes(b, mainB));

  EXPECT_EQ(EditorSaves("alpha's words, and more\n"), "saved\n");
  EndEditor();
  AnswerYes(a, mainA, std::chrono::seconds(4));  // the watch sends the change back
  ASSERT_TRUE(ExitAnsweringYes(a, mainA));

  EXPECT_EQ(ReadThroughSelvane(0), "alpha's words, and more\n");
  EXPECT_EQ(FilesUnder(fat.at(1) + "/docs"), stickB);
  EXPECT_EQ(Names(fat.at(0) + "/docs"), std::vector<std::string>{"alpha.txt.tvo"});
}

// Selvane A is killed while its editor has saved a change (the editor ends
// after). Selvane B starts on the other stick, answers Yes to everything and
// ends: nothing is written on either stick. A's next start offers the change
// and Yes sends it back into A's file.
TEST_F(TwoSticksEndToEndTest, AKilledSelvanesChangeIsOfferedOnlyToItsOwnNextStart) {
  Enrol(0, "alpha.txt", "alpha's words\n");
  Enrol(1, "beta.txt", "beta's words\n");

  const pid_t a = StartOn(0);
  const Window mainA = Verify(a);
  ASSERT_TRUE(mainA.box.found);
  ASSERT_EQ(OpenLastRow(mainA), std::optional<std::string>("alpha's words\n"));
  EXPECT_EQ(EditorSaves("alpha's words, changed before the kill\n"), "saved\n");
  ::kill(a, SIGKILL);
  ::waitpid(a, nullptr, 0);
  EndEditor();

  const std::map<std::string, std::string> stickA = FilesUnder(fat.at(0)),
                                               stickB = FilesUnder(fat.at(1) + "/docs");
  const pid_t b = StartOn(1);
  const Window mainB = Verify(b);
  ASSERT_TRUE(mainB.box.found);
  EXPECT_EQ(AnswerYes(b, mainB, std::chrono::seconds(4)), 0);  // nothing of A's is offered
  ASSERT_TRUE(ExitAnsweringYes(b, mainB));
  EXPECT_EQ(FilesUnder(fat.at(0)), stickA);
  EXPECT_EQ(FilesUnder(fat.at(1) + "/docs"), stickB);

  const pid_t again = StartOn(0);
  const Window mainAgain = Verify(again);
  ASSERT_TRUE(mainAgain.box.found);
  EXPECT_GE(AnswerYes(again, mainAgain, std::chrono::seconds(5)), 1);  // the change is offered: Yes
  ASSERT_TRUE(ExitAnsweringYes(again, mainAgain));
  EXPECT_EQ(Names(fat.at(0) + "/docs"), std::vector<std::string>{"alpha.txt.tvo"});
  EXPECT_EQ(ReadThroughSelvane(0), "alpha's words, changed before the kill\n");
}

// A mount that no longer answers, as a network share whose server has gone
// or a FUSE daemon that hangs: stick 1's driver is stopped while a program
// (sleep) holds a file of it open. Selvane on stick 0 asks it nothing: the
// edit watch sees a save and sends it back, Exit ends, and a start after a
// kill settles the killed session's copy. Every wait of the test is bounded,
// so a Selvane that hangs fails it.
class HungMountEndToEndTest : public TwoSticksEndToEndTest {
 protected:
  void TearDown() override {
    // The holder's last close is sent to the driver: it is let go on first.
    if (m_stopped) fat.Continue(1);
    if (m_holder > 0) {
      ::kill(m_holder, SIGKILL);
      ::waitpid(m_holder, nullptr, 0);
    }
    TwoSticksEndToEndTest::TearDown();
  }

  // Stops stick 1's driver while sleep holds a file of it open.
  void HangStickOne() {
    const std::string held = fat.at(1) + "/held.txt";
    WriteBytes(held, "held open");
    // Made before the fork: the child of a process with threads makes only system calls.
    std::string sleep = "/bin/sleep", seconds = "600";
    char* argv[] = {sleep.data(), seconds.data(), nullptr};
    m_holder = ::fork();
    if (m_holder == 0) {
      const int fd = ::open(held.c_str(), O_RDONLY);
      if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(127);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ASSERT_GT(m_holder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // opened
    fat.Stop(1);
    m_stopped = true;
    // Past the time for which the kernel answers from what it last heard
    // of the file: from here on anything that asks stick 1 waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

 private:
  pid_t m_holder = -1;
  bool m_stopped = false;
};

TEST_F(HungMountEndToEndTest, OpenSaveBackExitAndAStartAfterAKillDoNotWaitForIt) {
  Enrol(0, "alpha.txt", "alpha's words\n");
  HangStickOne();
  if (HasFatalFailure()) return;

  // Opened, saved, the save sent back, Exit.
  const pid_t a = StartOn(0);
  const Window mainA = Verify(a);
  ASSERT_TRUE(mainA.box.found);
  ASSERT_EQ(OpenLastRow(mainA), std::optional<std::string>("alpha's words\n"));
  EXPECT_EQ(EditorSaves("alpha's words, saved beside a hung mount\n"), "saved\n");
  EndEditor();
  EXPECT_GE(AnswerYes(a, mainA, std::chrono::seconds(6)), 1);  // the watch saw the save: Yes
  ASSERT_TRUE(ExitAnsweringYes(a, mainA));

  // The change is in the encrypted file; a second save, then a kill.
  const pid_t b = StartOn(0);
  const Window mainB = Verify(b);
  ASSERT_TRUE(mainB.box.found);
  ASSERT_EQ(OpenLastRow(mainB), std::optional<std::string>("alpha's words, saved beside a hung mount\n"));
  EXPECT_EQ(EditorSaves("alpha's words, saved before the kill\n"), "saved\n");
  ::kill(b, SIGKILL);
  ::waitpid(b, nullptr, 0);
  EndEditor();

  // The next start settles the killed session's copy: the change is offered.
  const pid_t c = StartOn(0);
  const Window mainC = Verify(c);
  ASSERT_TRUE(mainC.box.found);
  EXPECT_GE(AnswerYes(c, mainC, std::chrono::seconds(5)), 1);
  ASSERT_TRUE(ExitAnsweringYes(c, mainC));
  EXPECT_EQ(ReadThroughSelvane(0), "alpha's words, saved before the kill\n");
  EXPECT_EQ(Names(fat.at(0) + "/docs"), std::vector<std::string>{"alpha.txt.tvo"});
}

// A folder Selvane shows at its start holds the mount point of a file system
// that no longer answers (stick 1, its driver stopped), beside the encrypted
// file. The program runs from a folder of the local disk and starts in the
// sticks' own folder. Enrolment with a drop, a start that lists the other
// rows, an open, a save sent back and Exit all go on without asking the
// stopped stick, and the change is in the file at the next start. Every wait
// is bounded: a Selvane that waits for the stick fails the test.
class DeadMountInTheShownFolderEndToEndTest : public TwoSticksEndToEndTest {
 protected:
  void SetUp() override {
    TwoSticksEndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prog = dir.MakeDir("prog");
    dir.MakeDir("prog/selv");
    fs::copy_file(program, prog + "/Selvane");
    ASSERT_EQ(std::system(("python3 " SELV_SOURCE_DIR "/scripts/make-sample-screen " + prog +
                           "/selv/Sample.bmp >/dev/null")
                              .c_str()),
              0);
    shownFolder = fs::path(fat.at(1)).parent_path().string();
    const auto rest = platform::StripDrive(shownFolder, platform::DriveOf(prog));
    ASSERT_TRUE(rest.has_value()) << "the sticks' folder is on another drive than " << prog;
    WriteBytes(prog + "/selv/selv.ini", "[FOLDER]\nDEFAULT=" + *rest + "\n");
    fat.Stop(1);
    m_stopped = true;
    // Past the time for which the kernel answers from what it last heard
    // of the stick: from here on anything that asks it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  void TearDown() override {
    if (m_stopped) fat.Continue(1);
    TwoSticksEndToEndTest::TearDown();
  }

  pid_t StartHere(const std::vector<std::string>& extraEnv) {
    const pid_t pid = Start(extraEnv, prog);
    started.push_back(pid);
    return pid;
  }

  std::string shownFolder;

 private:
  bool m_stopped = false;
};

TEST_F(DeadMountInTheShownFolderEndToEndTest, StartOpenSaveBackAndExitNeverWaitForIt) {
  const std::string stopped = fs::path(fat.at(1)).filename().string();
  const std::string plain = dir.Sub("alpha.txt");
  WriteBytes(plain, "alpha's words\n");
  const pid_t first = StartHere({"SELV_TEST_DROP=" + plain, "SELV_TEST_REPORT=" + dir.Sub("list1")});
  RegisterDropAndExit(first, dir.Sub("list1"), "alpha.txt.tvo");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Exists(shownFolder + "/alpha.txt.tvo"));

  // The stopped stick's mount point is a row like the other folders.
  const pid_t second = StartHere({"SELV_TEST_REPORT=" + dir.Sub("list2")});
  const Window main2 = Verify(second);
  ASSERT_TRUE(main2.box.found);
  EXPECT_TRUE(ListedSoon(dir.Sub("list2"), stopped));
  EXPECT_TRUE(ListedSoon(dir.Sub("list2"), fs::path(fat.at(0)).filename().string()));
  ASSERT_EQ(OpenLastRow(main2), std::optional<std::string>("alpha's words\n"));
  EXPECT_EQ(EditorSaves("alpha's words, saved beside a stopped stick\n"), "saved\n");
  EndEditor();
  EXPECT_GE(AnswerYes(second, main2, std::chrono::seconds(6)), 1);  // the watch saw the save: Yes
  ASSERT_TRUE(ExitAnsweringYes(second, main2));

  const pid_t third = StartHere({});
  const Window main3 = Verify(third);
  ASSERT_TRUE(main3.box.found);
  EXPECT_EQ(OpenLastRow(main3), std::optional<std::string>("alpha's words, saved beside a stopped stick\n"));
  EndEditor();
  ASSERT_TRUE(ExitAnsweringYes(third, main3));
}

// The folder Selvane last showed lies inside the stopped stick (its "docs",
// as a folder of a share whose server has gone). The start passes it over
// once it does not answer and starts in the folder above the stick, where
// the encrypted file is; the KeyGlyph window and the main window come, with
// a word about the folder that does not answer, and Exit ends the program.
TEST_F(DeadMountInTheShownFolderEndToEndTest, AStartWhoseLastFolderLiesInsideItStartsAboveIt) {
  const std::string plain = dir.Sub("alpha.txt");
  WriteBytes(plain, "alpha's words\n");
  const pid_t first = StartHere({"SELV_TEST_DROP=" + plain, "SELV_TEST_REPORT=" + dir.Sub("list1")});
  RegisterDropAndExit(first, dir.Sub("list1"), "alpha.txt.tvo");
  if (HasFatalFailure()) return;
  const auto inside = platform::StripDrive(fat.at(1) + "/docs", platform::DriveOf(prog));
  ASSERT_TRUE(inside.has_value());
  WriteBytes(prog + "/selv/selv.ini", "[FOLDER]\nLAST=" + *inside + "\n");

  // The question left waiting for the stick keeps a thread of the program
  // in the kernel until the program ends. The leak check of the sanitizer
  // build stops every thread with ptrace at the end, which such a thread
  // never does: it is left out of this run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
  const pid_t second = StartHere({"SELV_TEST_REPORT=" + dir.Sub("list2"), noLeakCheck});
  const Window main = Verify(second);
  ASSERT_TRUE(main.box.found);
  EXPECT_TRUE(ListedSoon(dir.Sub("list2"), "alpha.txt.tvo"));
  EXPECT_GE(AnswerYes(second, main, std::chrono::seconds(3)), 1);  // the folder that does not answer, named
  ASSERT_TRUE(ExitAnsweringYes(second, main));
  // Exit keeps the folder it started in.
  EXPECT_EQ(platform::GetProfileString(prog + "/selv/selv.ini", "FOLDER", "LAST", ""),
            platform::StripDrive(shownFolder, platform::DriveOf(prog)).value_or("?"));
}

// A folder dropped on the list holds, below it, the mount point of a stick
// whose driver no longer answers (stopped). After the create questions the
// drop waits on that stick; the window goes on (the hooks see the list
// busy), Stop ends the drop within a bounded wait, and Exit then ends
// Selvane. Nothing of the stick is encrypted.
class DropHoldingAStoppedStickEndToEndTest : public TwoSticksEndToEndTest {
 protected:
  void SetUp() override {
    TwoSticksEndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string whyNot = outside.Mount(1, 1ll << 20);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    holder = fs::path(outside.at(0)).parent_path().string();
  }
  void TearDown() override {
    if (m_stopped) outside.Continue(0);
    TwoSticksEndToEndTest::TearDown();
  }
  void StopOutside() {
    outside.Stop(0);
    m_stopped = true;
    // Past the time for which the kernel answers from what it last heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  // Waits until the file says what, answering every question Yes meanwhile.
  bool SaysSoon(pid_t pid, const Window& main, const std::string& file, const std::string& what) {
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      if (ReadBytes(file) == what) return true;
      AnswerYes(pid, main, std::chrono::milliseconds(300));
    }
    return false;
  }

  selv_testing::FatVolumes outside{300};
  std::string holder;  // holds the stick's mount point: the folder dropped

 private:
  bool m_stopped = false;
};

TEST_F(DropHoldingAStoppedStickEndToEndTest, StopEndsTheDropAndExitEndsSelvane) {
  Enrol(0, "alpha.txt", "alpha's words\n");
  if (HasFatalFailure()) return;
  WriteBytes(holder + "/a-before.txt", "before the stick");
  WriteBytes(outside.at(0) + "/on-the-stick.txt", "on the stick");
  StopOutside();
  const std::string copy = fat.at(0) + "/docs/" + fs::path(holder).filename().string();
  const std::string stickCopy = copy + "/" + fs::path(outside.at(0)).filename().string();
  const std::string busy = dir.Sub("busy");

  // The leak check of a sanitizer build stops every thread as the program
  // ends; the worker left waiting in the stopped stick cannot stop, so that
  // check is left out of this run.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") + (sanitizer && *sanitizer ? sanitizer + std::string(":") : "") + "detect_leaks=0";
  const pid_t pid = StartOn(0, {"SELV_TEST_DROP=" + holder, "SELV_TEST_BUSY=" + busy, noLeakCheck});
  const Window main = Verify(pid);
  ASSERT_TRUE(main.box.found);
  // The create questions (the dropped folder's, then the stick's) answered
  // Yes; then the walk goes down into the stick and waits there.
  const auto until = Clock::now() + kWindowWait;
  while (!Exists(stickCopy) && Clock::now() < until) AnswerYes(pid, main, std::chrono::milliseconds(300));
  ASSERT_TRUE(Exists(stickCopy));
  EXPECT_TRUE(SaysSoon(pid, main, busy, "busy\n")) << "the window's thread does not run during the drop";

  const auto [sx, sy] = ControlCentre(IDD_SELVANE_DIALOG, IDC_STOP);
  Click(main.box, sx, sy);
  EXPECT_TRUE(SaysSoon(pid, main, busy, "idle\n")) << "Stop did not end the drop";
  EXPECT_TRUE(ExitAnsweringYes(pid, main));
  EXPECT_TRUE(Exists(copy + "/a-before.txt.tvo"));
  EXPECT_TRUE(Names(stickCopy).empty());
}

// Sticks as the earlier version left them (a data folder without the
// identity file), which then take no writes: one is full (no cluster free),
// one is write-protected (mounted read-only). The right KeyGlyphs, entered in
// the real KeyGlyph window, open a session of its own without an identity
// (one notice) and a file opens; on the full stick a wrong entry that cannot
// be counted is refused and says why, and so is the lock-out after it, which
// ends the start. The user record is never touched.
class StickTakingNoWritesEndToEndTest : public TwoSticksEndToEndTest {
 protected:
  // Room for the program, its data and one encrypted file: little to fill.
  long long StickBytes() const override { return static_cast<long long>(fs::file_size(program)) + (8ll << 20); }

  void AsTheEarlierVersionLeftIt(int stick) {
    const std::string idFile = fat.at(stick) + "/selv/.selvane-id";
    ::unlink(idFile.c_str());
    ASSERT_FALSE(Exists(idFile));
  }

  // The message boxes a program showed (SELV_TEST_MESSAGES), in order.
  static std::vector<std::string> Said(const std::string& file) {
    std::vector<std::string> texts;
    const std::string all = ReadBytes(file);
    std::size_t at = 0;
    for (std::size_t end; (end = all.find("\n--\n", at)) != std::string::npos; at = end + 4) {
      texts.push_back(all.substr(at, end - at));
    }
    return texts;
  }
  // Waits until count boxes were shown (and the last one is drawn).
  bool SaidSoon(const std::string& file, std::size_t count) {
    const auto until = Clock::now() + kWindowWait;
    while (Clock::now() < until) {
      if (Said(file).size() >= count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  // Presses Return once in every window of the process but the one titled
  // keep (the box on top answers OK).
  void AnswerBox(pid_t pid, const std::string& keep) {
    for (const Window& w : WindowsOf(pid)) {
      if (!keep.empty() && Xdo("getwindowname " + w.id) == keep + "\n") continue;
      Xdo("windowfocus --sync " + w.id + " key --clearmodifiers Return");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  // The data folder of a stick as the program names it.
  std::string DataFolderOf(int stick) { return fs::canonical(fat.at(stick)).string() + "/selv"; }

  // A start with the right KeyGlyphs: the one notice of a session without
  // an identity, then the main window; what the file read in the editor.
  std::string OpenAfterTheRightEntry(int stick, const std::string& said) {
    const pid_t pid = StartOn(stick, {"SELV_TEST_MESSAGES=" + said});
    const Window verify = WaitForWindowOf(pid, "Verification KeyGlyph Input");
    if (!verify.box.found) return "(no KeyGlyph window)";
    EnterKeyGlyphs(verify.box);
    if (!SaidSoon(said, 1)) return "(no notice)";
    AnswerBox(pid, "");
    const Window main = WaitForWindowOf(pid, "Selvane");
    if (!main.box.found) return "(no main window)";
    const std::optional<std::string> read = OpenLastRow(main);
    EndEditor();
    EXPECT_TRUE(ExitAnsweringYes(pid, main));
    return read.value_or("(no editor started)");
  }

  // The one notice: the session keeps its plaintexts in a folder of its own.
  void ExpectTheOneNotice(const std::vector<std::string>& said, int stick) {
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said[0].find(DataFolderOf(stick) + "/.selvane-id"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(dir.path() + "/.local/state/selvane/session-"), std::string::npos) << said[0];
    for (const std::string& text : said) {
      EXPECT_EQ(text.find("environment"), std::string::npos) << text;
      EXPECT_EQ(text.find("KeyGlyph record"), std::string::npos) << text;
    }
  }
};

TEST_F(StickTakingNoWritesEndToEndTest, AFullStickLetsItsOwnerInAndRefusesAWrongEntryItCannotCount) {
  Enrol(0, "alpha.txt", "alpha's words\n");
  AsTheEarlierVersionLeftIt(0);
  ASSERT_TRUE(fat.Fill(0));
  const std::string record = fat.at(0) + "/selv/selv";
  const std::string recordBytes = ReadBytes(record);

  const std::string said = dir.Sub("said-right");
  EXPECT_EQ(OpenAfterTheRightEntry(0, said), "alpha's words\n");
  ExpectTheOneNotice(Said(said), 0);
  EXPECT_EQ(ReadBytes(record), recordBytes);

  // Wrong KeyGlyphs (none of them registered): refused, with why the attempt
  // is not recorded; the dialog stays. The second miss locks out, which
  // cannot be written either: the start ends.
  const std::string saidWrong = dir.Sub("said-wrong");
  const pid_t pid = StartOn(0, {"SELV_TEST_MESSAGES=" + saidWrong});
  const Window verify = WaitForWindowOf(pid, "Verification KeyGlyph Input");
  ASSERT_TRUE(verify.box.found);
  const std::vector<int> wrong{1, 6, 15};
  EnterKeyGlyphs(verify.box, wrong);
  ASSERT_TRUE(SaidSoon(saidWrong, 1));
  const std::string folderLine = "\n" + DataFolderOf(0) + "\n";
  EXPECT_EQ(Said(saidWrong)[0].rfind("Symbols chosen do not match the ones registered.", 0), 0u) << Said(saidWrong)[0];
  EXPECT_NE(Said(saidWrong)[0].find("cannot be recorded in the folder" + folderLine), std::string::npos)
      << Said(saidWrong)[0];
  AnswerBox(pid, "Verification KeyGlyph Input");
  EXPECT_FALSE(WindowsOf(pid, "Verification KeyGlyph Input").empty());
  EnterKeyGlyphs(verify.box, wrong);
  ASSERT_TRUE(SaidSoon(saidWrong, 2));
  EXPECT_NE(Said(saidWrong)[1].find("cannot be saved in the folder" + folderLine), std::string::npos)
      << Said(saidWrong)[1];
  AnswerBox(pid, "Verification KeyGlyph Input");
  EXPECT_EQ(ExitCode(pid), 1);
  EXPECT_EQ(Said(saidWrong).size(), 2u);
  EXPECT_EQ(ReadBytes(record), recordBytes);
}

TEST_F(StickTakingNoWritesEndToEndTest, AWriteProtectedStickStarts) {
  Enrol(1, "beta.txt", "beta's words\n");
  AsTheEarlierVersionLeftIt(1);
  ASSERT_TRUE(fat.Unmount(1));
  ASSERT_TRUE(fat.Remount(1, true));
  const std::string said = dir.Sub("said");
  EXPECT_EQ(OpenAfterTheRightEntry(1, said), "beta's words\n");
  ExpectTheOneNotice(Said(said), 1);
}

// An ordinary user (not root) of a system with user-private groups, made
// for the test (with a group of their name and no members) and removed at
// its end, starts Selvane from a FAT stick mounted for them: plaintexts go
// to their state folder, whose way must be theirs. A home or "~/.local"
// writable by their private group (umask 002) and a "~/.local" that is a
// link of theirs start; a state folder that others may write in is refused
// and named, and the start ends.
class PersonOnAStickEndToEndTest : public StickTakingNoWritesEndToEndTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a user for the test";
    if (!Exists("/usr/sbin/useradd")) GTEST_SKIP() << "needs useradd";
    StickTakingNoWritesEndToEndTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    name = "selvp" + std::to_string(::getpid());
    (void)std::system(("/usr/sbin/userdel " + name + " >/dev/null 2>&1").c_str());  // one a killed run left
    home = dir.Sub("person");
    ASSERT_EQ(std::system(("/usr/sbin/useradd --user-group --no-create-home --shell /usr/sbin/nologin --home-dir " +
                           home + " " + name)
                              .c_str()),
              0);
    made = true;
    const passwd* pw = ::getpwnam(name.c_str());
    ASSERT_NE(pw, nullptr);
    const group* gr = ::getgrgid(pw->pw_gid);
    ASSERT_NE(gr, nullptr);
    ASSERT_EQ(std::string(gr->gr_name), name);
    asUser = std::make_pair(pw->pw_uid, pw->pw_gid);
    // The stick as the desktop mounts it for the person.
    fat.MountFor(pw->pw_uid, pw->pw_gid);
    ASSERT_TRUE(fat.Unmount(0));
    ASSERT_TRUE(fat.Remount(0));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    run = dir.MakeDir("person-run");
    ASSERT_EQ(::chown(run.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
  }
  void TearDown() override {
    StickTakingNoWritesEndToEndTest::TearDown();
    if (made) {
      EXPECT_EQ(std::system(("/usr/sbin/userdel " + name).c_str()), 0);
    }
    // The group goes with the user where the system is set up so; else here.
    (void)std::system(("/usr/sbin/groupdel " + name + " >/dev/null 2>&1").c_str());
  }
  // A fresh home of the person's (0755, their group), with whatever a row makes in it.
  void FreshHome() {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home);
    Own(home, 0755);
  }
  void Own(const std::string& path, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), asUser->first, asUser->second), 0) << path;
    if (mode) {
      ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
  }
  std::vector<std::string> PersonEnv(const std::string& said) {
    return {"HOME=" + home, "XDG_RUNTIME_DIR=" + run, "SELV_TEST_MESSAGES=" + said, "XDG_STATE_HOME"};
  }
  std::string name, home, run;
  bool made = false;
};

TEST_F(PersonOnAStickEndToEndTest, AHomeOfThePersonsPrivateGroupOrLinkStartsAndAnotherUsersPlaceDoesNot) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string state;   // the state folder that must hold the program's folder once started
    std::string unsafe;  // "": it starts; else the folder named in the message
  };
  const Row rows[] = {
      {"a home writable by the person's private group", [&] { Own(home, 0775); }, home + "/.local/state", ""},
      {"a \"~/.local\" writable by the person's private group",
       [&] {
         fs::create_directories(home + "/.local");
         Own(home + "/.local", 0775);
       },
       home + "/.local/state", ""},
      {"a \"~/.local\" that is a link of the person's",
       [&] {
         fs::create_directories(home + "/dotfiles/local");
         Own(home + "/dotfiles", 0755);
         Own(home + "/dotfiles/local", 0700);
         fs::create_directory_symlink("dotfiles/local", home + "/.local");
         Own(home + "/.local", 0);
       },
       home + "/dotfiles/local/state", ""},
      {"a state folder that others may write in",
       [&] {
         fs::create_directories(home + "/.local/state");
         Own(home + "/.local", 0700);
         Own(home + "/.local/state", 0777);
       },
       home + "/.local/state", home + "/.local/state"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshHome();
    row.arrange();
    const std::string said = run + "/said-" + std::to_string(&row - rows);  // written by the person
    const pid_t pid = StartOn(0, PersonEnv(said));
    if (row.unsafe.empty()) {
      const Window registration = WaitForWindowOf(pid, "Initial Registration");
      EXPECT_TRUE(registration.box.found);
      EXPECT_TRUE(fs::is_directory(row.state + "/selvane"));
      EXPECT_TRUE(Said(said).empty());
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    } else {
      ASSERT_TRUE(SaidSoon(said, 1));
      EXPECT_EQ(Said(said)[0],
                FormatText(platform::ui::LoadString(IDS_STATE_PLACE_UNSAFE),
                           {row.state + "/selvane", row.unsafe, platform::ui::LoadString(IDS_UNSAFE_WRITABLE)}));
      AnswerBox(pid, "");
      EXPECT_EQ(ExitCode(pid), 1);
      EXPECT_FALSE(Exists(row.state + "/selvane"));
    }
  }
}

// The hooks exist only in the program built for the tests: the Selvane that
// scripts/run builds and starts knows nothing of them.
TEST(SelvaneProgramTest, HasNoTestHooks) {
  const std::string selvane = fs::path(platform::ProgramPath()).parent_path().string() + "/Selvane";
  if (!Exists(selvane)) GTEST_SKIP() << "Selvane is not built beside the tests";
  const std::string bytes = ReadBytes(selvane);
  EXPECT_EQ(bytes.find("SELV_TEST_DROP"), std::string::npos);
  EXPECT_EQ(bytes.find("SELV_TEST_REPORT"), std::string::npos);
  EXPECT_EQ(bytes.find("SELV_TEST_MESSAGES"), std::string::npos);
}

}  // namespace
}  // namespace filemanager
