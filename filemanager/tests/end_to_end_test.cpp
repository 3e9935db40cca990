// The real Selvane program from start to end, on an X server of its own with
// real mouse clicks (xdotool): a fresh data folder holding only a screen, the
// first start enrols by clicking symbols on the grid, a file is dropped and
// encrypted, Exit; the second start verifies by clicking the same symbols and
// lists the encrypted file. Dragging a file from another program cannot be
// scripted on a bare X server, so the drop comes through the program's
// SELV_TEST_DROP hook (of SelvaneWithTestHooks, the program built for the
// tests), which hands the path to the list as a drop would; the
// list's labels come back through SELV_TEST_REPORT.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filemanager/app.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "keyglyph/glyph_dialogs.h"
#include "keyglyph/grid.h"
#include "platform/sys/paths.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/font.h"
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

  // Clicks the KeyGlyphs (cells of the 4 x 4 grid, fixed positions) and Input.
  void EnterKeyGlyphs(const WindowBox& box) {
    const GridMetrics m = GridMetricsFor(0, 0);
    for (int cell : kCells) {
      const int row = cell / m.cells, col = cell % m.cells;
      Click(box, m.originX + col * m.pitchX + m.pitchX / 2, m.originY + row * m.pitchY + m.pitchY / 2);
    }
    Click(box, ButtonRowLeft(0) + 31, SymbolDialogSize(0).height - 80 + 10);
  }

  pid_t Start(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env{"DISPLAY=" + x.display(), "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                 "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + dir.Sub("run"),
                                 "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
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
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string path = prog + "/Selvane";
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

// The hooks exist only in the program built for the tests: the Selvane that
// scripts/run builds and starts knows nothing of them.
TEST(SelvaneProgramTest, HasNoTestHooks) {
  const std::string selvane = fs::path(platform::ProgramPath()).parent_path().string() + "/Selvane";
  if (!Exists(selvane)) GTEST_SKIP() << "Selvane is not built beside the tests";
  const std::string bytes = ReadBytes(selvane);
  EXPECT_EQ(bytes.find("SELV_TEST_DROP"), std::string::npos);
  EXPECT_EQ(bytes.find("SELV_TEST_REPORT"), std::string::npos);
}

}  // namespace
}  // namespace filemanager
