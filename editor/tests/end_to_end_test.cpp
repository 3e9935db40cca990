// The real sigil_crafter3 program on an X server of its own, driven with real
// mouse and keys (xdotool): a copy of the program with a data folder beside
// it holding one screen; the program lists and loads it, a symbol is dragged
// to another cell, a new name is typed and Enter saves the screen under it.
// The saved file holds the new order; the program is then ended. A crash
// (kill -9) keeps what was not saved: started again, the program offers it
// back; while it runs, a second start on its data folder is turned away.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor/symbol_screen.h"
#include "editor/tests/editor_test_support.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/testmain/private_display.h"

#ifdef SELV_EDITOR_PROGRAM

namespace editor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::AddRedSteps;
using test::CellX;
using test::CellY;
using test::ScratchFolder;

using platform::ui::testing::Capture;
using platform::ui::testing::HaveCommand;
using platform::ui::testing::PrivateDisplay;

class EditorEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    if (!HaveCommand("Xvfb") || !HaveCommand("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    if (!fs::exists(SELV_EDITOR_PROGRAM)) GTEST_SKIP() << "sigil_crafter3 is not built";
    ASSERT_FALSE(x_.display().empty());
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string Xdo(const std::string& args) {
    return Capture("DISPLAY=" + x_.display() + " xdotool " + args + " 2>/dev/null");
  }

  // The top-left of the window's client area on the screen (no window manager:
  // the window is its client area), or none.
  bool WaitForWindow(const std::string& title, int* x, int* y) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      const std::string ids = Xdo("search --onlyvisible --name '^" + title + "$'");
      if (!ids.empty()) {
        window_ = ids.substr(0, ids.find('\n'));
        int w = 0, h = 0;
        const std::string shell = Xdo("getwindowgeometry --shell " + window_);
        std::sscanf(shell.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", x, y, &w, &h);
        if (w > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(700));  // laid out and drawn
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  bool FileSoon(const std::string& path) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // A copy of the program with a data folder beside it holding "Garden", 16
  // symbols whose reds are 10, 20, ... 160.
  void MakeProgramFolder() {
    prog_ = dir_.In("prog");
    fs::create_directories(prog_ + "/selv");
    fs::copy_file(SELV_EDITOR_PROGRAM, prog_ + "/sigil_crafter3");
    CSymbolScreen s;
    AddRedSteps(s, 16, 60, 120);
    ASSERT_EQ(s.SaveBmp(prog_ + "/selv/Garden.bmp"), 0);
  }

  // Starts the program; extra adds to its environment (such as its own
  // runtime folder).
  pid_t StartProgram(const std::vector<std::string>& extra = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<std::string> env{"DISPLAY=" + x_.display(), "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                   "HOME=" + dir_.folder(), "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1",
                                   "ASAN_OPTIONS=detect_leaks=0"};
      env.insert(env.end(), extra.begin(), extra.end());
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string path = prog_ + "/sigil_crafter3";
      char* argv[] = {path.data(), nullptr};
      ::execve(path.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // Starts the program as pid_; a loaded test machine can refuse the
  // program's first connection to the fresh X server, so a program that
  // ended at once gets one more start.
  void Start(const std::vector<std::string>& extra = {}) {
    pid_ = StartProgram(extra);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = StartProgram(extra);
  }

  void Crash() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The exit code of pid within the time, or -1.
  static int ExitCodeWithin(pid_t pid, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }

  // With the mouse, on the main dialog whose client area is at (wx, wy):
  // symbol 0 is pressed, moved over cell 2 to cell 3 and let go there.
  void DragSymbolZeroOntoCellThree(int wx, int wy) {
    auto at = [&](int cell) { return std::to_string(wx + CellX(cell)) + " " + std::to_string(wy + CellY(cell)); };
    Xdo("mousemove " + at(0) + " mousedown 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdo("mousemove " + at(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdo("mousemove " + at(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdo("mouseup 1");
  }

  // Types name over the name field of the main dialog (window): the list has
  // the focus first; Tab reaches the field.
  void TypeName(const std::string& window, const std::string& name) {
    Xdo("windowfocus --sync " + window);
    Xdo("key --window " + window + " Tab ctrl+a");
    Xdo("type --window " + window + " --delay 50 " + name);
  }

  // The reds of the saved screen's first n symbols (empty when unreadable).
  static std::vector<int> Reds(const std::string& path, int n) {
    CSymbolScreen t;
    std::vector<int> reds;
    if (t.Load(path) != 0 || t.GetCount() < n) return reds;
    for (int k = 0; k < n; ++k) reds.push_back(t.GetSymbol(k, nullptr, nullptr, kWorkingStrip)[0]);
    return reds;
  }

  PrivateDisplay x_;
  ScratchFolder dir_{"e2e"};
  std::string prog_;
  pid_t pid_ = -1;
  std::string window_;
};

TEST_F(EditorEndToEndTest, DragATypedNameAndEnterSaveTheScreen) {
  MakeProgramFolder();
  const std::string prog = prog_;
  Start();
  int wx = 0, wy = 0;
  ASSERT_TRUE(WaitForWindow("Kessvane Symbol/Screen Editor", &wx, &wy));
  // Symbol 0 dragged onto cell 3: the order becomes 20, 30, 40, 10, 50, ...
  DragSymbolZeroOntoCellThree(wx, wy);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TypeName(window_, "Copy");
  Xdo("key --window " + window_ + " Return");
  const std::string saved = prog + "/selv/Copy.bmp";
  ASSERT_TRUE(FileSoon(saved));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CSymbolScreen t;
  ASSERT_EQ(t.Load(saved), 0);
  ASSERT_EQ(t.GetCount(), 16);
  const int order[] = {20, 30, 40, 10, 50};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t.GetSymbol(k, nullptr, nullptr, kWorkingStrip)[0], order[k]) << k;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TEST_F(EditorEndToEndTest, ACrashKeepsTheNewOrderAndNameAndASecondEditorIsTurnedAway) {
  MakeProgramFolder();
  const std::string recovery = prog_ + "/selv/sigil_crafter3.dat";
  fs::create_directories(dir_.In("run-a"));
  fs::create_directories(dir_.In("run-b"));
  Start({"XDG_RUNTIME_DIR=" + dir_.In("run-a")});
  int wx = 0, wy = 0;
  ASSERT_TRUE(WaitForWindow("Kessvane Symbol/Screen Editor", &wx, &wy));
  const std::string main_window = window_;
  // Symbol 0 onto cell 3, then a new name typed but not saved.
  DragSymbolZeroOntoCellThree(wx, wy);
  ASSERT_TRUE(FileSoon(recovery));
  TypeName(main_window, "Copy");

  // A second editor on the same folder says so and ends, whatever its
  // runtime folder (another one, or none); the first one's recovery file stays.
  for (const std::vector<std::string>& second_env :
       {std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir_.In("run-b")}, std::vector<std::string>{}}) {
    SCOPED_TRACE(second_env.empty() ? "no runtime folder" : second_env[0]);
    const pid_t second = StartProgram(second_env);
    int bx = 0, by = 0;
    if (!WaitForWindow("sigil_crafter3", &bx, &by)) {
      EXPECT_EQ(ExitCodeWithin(second, std::chrono::seconds(1)), 1);  // ended, or killed
      FAIL() << "no message from the second editor";
    }
    {
      // Its OK button, centred at the bottom of the box (a key could reach the
      // first editor's window, which has the keyboard).
      int w = 0, h = 0;
      std::sscanf(Xdo("getwindowgeometry --shell " + window_).c_str(), "WINDOW=%*d\nX=%*d\nY=%*d\nWIDTH=%d\nHEIGHT=%d",
                  &w, &h);
      Xdo("mousemove " + std::to_string(bx + w / 2) + " " + std::to_string(by + h - 22) + " click 1");
    }
    EXPECT_EQ(ExitCodeWithin(second, std::chrono::seconds(20)), 1);
    EXPECT_TRUE(fs::exists(recovery));
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the typed name reaches the file
  Crash();
  ASSERT_TRUE(fs::exists(recovery));

  // Started again: the offer (Enter answers Yes), then Enter in the main
  // dialog saves the restored screen under the restored name.
  Start();
  ASSERT_TRUE(WaitForWindow("sigil_crafter3", &wx, &wy));
  Xdo("windowfocus --sync " + window_);
  Xdo("key --window " + window_ + " Return");
  ASSERT_TRUE(WaitForWindow("Kessvane Symbol/Screen Editor", &wx, &wy));
  Xdo("windowfocus --sync " + window_);
  Xdo("key --window " + window_ + " Return");
  const std::string saved = prog_ + "/selv/Copy.bmp";
  ASSERT_TRUE(FileSoon(saved));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Reds(saved, 5), (std::vector<int>{20, 30, 40, 10, 50}));
  // Saved: nothing is offered after the next crash.
  EXPECT_FALSE(fs::exists(recovery));
  Crash();
  EXPECT_FALSE(fs::exists(recovery));
  Start();
  ASSERT_TRUE(WaitForWindow("Kessvane Symbol/Screen Editor", &wx, &wy));
  EXPECT_TRUE(Xdo("search --onlyvisible --name '^sigil_crafter3$'").empty());
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace
}  // namespace editor

#endif  // SELV_EDITOR_PROGRAM
