/*
 * Checks the launching layer from plain string work up to real child processes. Exec lines are
 * split and expanded without starting anything, files are classified as launchable or not, and a
 * GIO-backed launcher then runs against a scratch desktop made by a global test environment. Its
 * default application is a shell script that writes the arguments it got to the file named by
 * SELV_RECORD. A launcher test starts it, waits for the process and compares that file with the
 * expected list. The last test swaps the process-wide launcher for an in-memory one and puts the
 * former one back.
 */
#include "platform/sys/desktop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sys/process.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// --- A desktop of our own -----------------------------------------------------
// The GIO launcher reads the desktop's application database from the XDG
// folders, which GLib fixes the first time it looks. So they are pointed at a
// scratch desktop before any test runs: one recording "application" that is
// the default for the types the tests open, and one that needs a terminal.

fs::path g_desk;

// Functions rather than constants, because g_desk stays empty until ScratchDesktop::SetUp fills
// it.
fs::path Desk() { return g_desk; }
// The space in the folder name makes the Exec lines depend on their quotes: unquoted, the program
// path would split into two arguments.
fs::path Recorder() { return g_desk / "bin dir" / "recorder"; }
fs::path Files() { return g_desk / "files"; }

class ScratchDesktop : public ::testing::Environment {
 public:
  // The system data folders stay at the end of XDG_DATA_DIRS, so the machine's MIME type
  // definitions are still found while the scratch entries take precedence.
  void SetUp() override {
    // The process id keeps two simultaneous runs apart, and remove_all clears what an earlier
    // process with the same id may have left.
    g_desk = fs::temp_directory_path() / ("selv-desktop-test-" + std::to_string(::getpid()));
    fs::remove_all(g_desk);
    for (const char* sub : {"bin dir", "files", "data-home/applications", "data", "config", "config-dirs"}) {
      fs::create_directories(g_desk / sub);
    }
    // The script collects its arguments in a .tmp file and renames it as its last step, so the
    // record never appears half written under its final name. It writes one argument per line,
    // which means an argument containing a newline would read back as two.
    std::ofstream(Recorder()) << "#!/bin/sh\n"
                                 ": > \"$SELV_RECORD.tmp\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$SELV_RECORD.tmp\"; done\n"
                                 "mv \"$SELV_RECORD.tmp\" \"$SELV_RECORD\"\n";
    // A file created through ofstream has no execute permission, and without it the desktop
    // entries could not run the script.
    fs::permissions(Recorder(), fs::perms::owner_all);
    const fs::path apps = g_desk / "data-home" / "applications";
    // Opening /x through this entry should give the recorder six arguments: --view, /x,
    // --name=Selv Test Viewer, --icon, selv-viewer and 100%. The icon code yields two of them, and
    // %c stays one argument despite the spaces in the name.
    std::ofstream(apps / "selv-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Selv Test Viewer\nIcon=selv-viewer\n"
        << "Exec=\"" << Recorder().string() << "\" --view %f --name=%c %i 100%%\n"
        << "MimeType=text/plain;inode/directory;text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
    // This entry is the default for text/csv and runs the same recorder, but asks for a terminal,
    // which the launcher reports as ENOTSUP.
    std::ofstream(apps / "selv-test-term.desktop")
        << "[Desktop Entry]\nType=Application\nName=Selv Terminal Tool\nTerminal=true\n"
        << "Exec=\"" << Recorder().string() << "\" %f\nMimeType=text/csv;\n";
    // The list lies in the user's config folder, which ranks above the system-wide ones, so an
    // application installed on the machine cannot take over these types.
    std::ofstream(g_desk / "config" / "mimeapps.list")
        << "[Default Applications]\n"
           "text/plain=selv-test-viewer.desktop\n"
           "inode/directory=selv-test-viewer.desktop\n"
           "text/html=selv-test-viewer.desktop\n"
           "x-scheme-handler/http=selv-test-viewer.desktop\n"
           "x-scheme-handler/https=selv-test-viewer.desktop\n"
           "text/csv=selv-test-term.desktop\n";
    ::setenv("XDG_DATA_HOME", (g_desk / "data-home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ((g_desk / "data").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_desk / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (g_desk / "config-dirs").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("GIO_USE_VFS", "local", 1);
  }
  void TearDown() override { fs::remove_all(g_desk); }
};

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* const g_scratch_desktop = ::testing::AddGlobalTestEnvironment(new ScratchDesktop);

// A file that cannot be opened gives an empty list, so a recorder that never ran shows up as a
// mismatch in the arguments.
std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits for a launched recorder and returns the arguments it was given.
std::vector<std::string> RecordedArguments(pid_t pid, const fs::path& record) {
  // 2000 polls with 5 ms between them give the recorder at least ten seconds. Any state other than
  // running ends the wait early.
  for (int i = 0; i < 2000; ++i) {
    ProcessState s = PollProcess(pid);
    if (s != ProcessState::kRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once the script has ended normally its rename is done and the record is complete. After a
  // timeout the record may still be missing, and the result is then empty.
  return ReadLines(record);
}

// --- Exec lines -------------------------------------------------------------------

TEST(ExecLineTest, SplitsLikeTheDesktopEntryRules) {
  // Quoted and bare parts that touch form one argument, so --opt="a b"c becomes --opt=a bc. A pair
  // of quotes with nothing inside still counts as an argument, whereas an empty line succeeds with
  // none.
  const struct {
    const char* exec;
    std::vector<std::string> args;
  } cases[] = {
      {"gedit %U", {"gedit", "%U"}},
      {"  spaced\t out  ", {"spaced", "out"}},
      {"\"/opt/My App/run\" --x %f", {"/opt/My App/run", "--x", "%f"}},
      {"\"a\\\"b\\`c\\$d\\\\e\\n\"", {"a\"b`c$d\\e\\n"}},  // only four escapes inside double quotes
      {"'single $quoted \\ \"x\"'", {"single $quoted \\ \"x\""}},
      {"--opt=\"a b\"c", {"--opt=a bc"}},
      {"one\\ arg two", {"one arg", "two"}},
      {"\"\" empty", {"", "empty"}},
      {"\"100%%\"", {"100%%"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The stale element shows that a successful split replaces the list instead of adding to it.
    std::vector<std::string> args = {"stale"};
    ASSERT_TRUE(SplitExecLine(c.exec, &args)) << c.exec;
    EXPECT_EQ(args, c.args) << c.exec;
  }
  // A single-quoted part ends at the next quote whatever comes before it.
  const char* refused[] = {"\"open", "'open", "'a \\' b'", "sh -c \"cat %f\"", "sh -c 'cat %u'", "\"%\""};
  // Besides unclosed quotes, a field code inside quotes is refused: in sh -c "cat %f" the file
  // name would become part of text that a shell parses. A doubled percent sign inside quotes is
  // accepted, as the table above shows, but a single one is not.
  for (const char* exec : refused) {
    std::vector<std::string> args = {"kept"};
    EXPECT_FALSE(SplitExecLine(exec, &args)) << exec;
    EXPECT_EQ(args, std::vector<std::string>{"kept"});
  }
}

TEST(ExecLineTest, ExpandsFieldCodesAsWholeArguments) {
  ExecTarget t;
  // A shell would split this name at the spaces and run what follows the semicolon. Here it has to
  // remain one element of argv.
  t.file = "/tmp/a b;rm -rf ~.txt";
  t.uri = "file:///tmp/a%20b%3Brm%20-rf%20~.txt";
  t.name = "Viewer";
  t.desktop_file = "/usr/share/applications/v.desktop";
  t.icon = "v-icon";
  using V = std::vector<std::string>;
  // %i grows into two arguments, while %c and %k fill one each. An argument that is nothing but a
  // deprecated code disappears, yet -x%N keeps its -x, and an argument that was empty from the
  // start is kept.
  const struct {
    V args;
    V argv;
  } cases[] = {
      {{"v", "%f"}, {"v", t.file}},
      {{"v", "%F"}, {"v", t.file}},
      {{"v", "%U"}, {"v", t.uri}},
      {{"v", "--file=%f", "%u"}, {"v", "--file=" + t.file, t.uri}},
      {{"v", "%i", "%c", "%k", "%f"}, {"v", "--icon", "v-icon", "Viewer", t.desktop_file, t.file}},
      {{"v", "%d", "%m", "-x%N", "%f"}, {"v", "-x", t.file}},  // deprecated codes vanish
      {{"v", "100%%"}, {"v", "100%", t.file}},                // no file code: appended
      {{"v", ""}, {"v", "", t.file}},
  };
  for (const auto& c : cases) {
    V argv;
    ASSERT_TRUE(ExpandExecArgs(c.args, t, &argv)) << c.args[1];
    EXPECT_EQ(argv, c.argv) << c.args[1];
  }
  // Without an icon, %i must vanish completely; a bare --icon would swallow the file as its value.
  ExecTarget no_icon = t;
  no_icon.icon.clear();
  V argv;
  ASSERT_TRUE(ExpandExecArgs({"v", "%i", "%f"}, no_icon, &argv));
  EXPECT_EQ(argv, (V{"v", t.file}));
  for (const V& bad : {V{"v", "%x"}, V{"v", "50%"}, V{}, V{"%f"}, V{"%d"}}) {
    V out = {"kept"};
    ExecTarget empty_file = t;
    empty_file.file.clear();
    // Only the %f row gets the target without a file, so that its expansion leaves no program
    // name. The %d row keeps the file and is still refused, so the file does not move into the
    // program's place.
    EXPECT_FALSE(ExpandExecArgs(bad, bad.size() == 1 && bad[0] == "%f" ? empty_file : t, &out));
    EXPECT_EQ(out, V{"kept"});
  }
}

// Encoding goes byte by byte, so a two-byte UTF-8 letter becomes two escapes, while the slashes
// between folders stay as they are.
TEST(ExecLineTest, FileUriIsPercentEncoded) {
  // Expected values from Python's pathlib (PurePosixPath.as_uri).
  EXPECT_EQ(FileUri("/tmp/a b/\xC3\xBC#%.txt"), "file:///tmp/a%20b/%C3%BC%23%25.txt");
  EXPECT_EQ(FileUri("/"), "file:///");
  EXPECT_EQ(FileUri("relative/x"), "");
}

// --- What is never launched --------------------------------------------------------

TEST(ProgramDetectionTest, ProgramsScriptsAndLaunchersAreRecognised) {
  const fs::path dir = Files() / "detect";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file("/bin/true", dir / "program.txt");                  // native program, harmless name
  // copy_file brings the execute bits along. Taking them away leaves only the content to show that
  // this is a program.
  fs::permissions(dir / "program.txt", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(dir / "script.txt") << "#!/bin/sh\necho hi\n";
  fs::permissions(dir / "script.txt", fs::perms::owner_all);
  std::ofstream(dir / "inert-script.txt") << "#!/bin/sh\necho hi\n";  // not marked executable
  std::ofstream(dir / "exec-text.txt") << "echo hi\n";
  fs::permissions(dir / "exec-text.txt", fs::perms::owner_all);      // runnable text, marked executable
  std::ofstream(dir / "launcher.desktop") << "[Desktop Entry]\nExec=true\n";
  // There is no group header in this one, so the suffix alone has to decide, whatever its case.
  std::ofstream(dir / "LAUNCHER.DESKTOP") << "anything\n";
  // A byte order mark, a comment, a blank line and spaces around the header must not hide it. In
  // notes.txt below, ordinary text comes first and the same words are harmless.
  std::ofstream(dir / "disguised.txt") << "\xEF\xBB\xBF# note\n\n  [Desktop Entry]  \r\nExec=true\n";
  std::ofstream(dir / "notes.txt") << "plain words\n[Desktop Entry] later is fine\n";
  // The explicit length of 16 is needed because the literal contains zero bytes, at which a plain
  // C string would end.
  std::ofstream(dir / "picture.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(dir / "archive.jar", std::ios::binary) << std::string("PK\x03\x04", 4) << "META-INF/";
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  // Nothing ever opens the other end of this FIFO, so a check that did a blocking open on it would
  // hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  // Refusal reaches beyond programs: a link, a FIFO, a folder and an absent path are refused too.
  // link.txt is refused although the notes.txt it leads to is not.
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"program.txt", true},   {"script.txt", true},      {"inert-script.txt", false},
      {"exec-text.txt", true}, {"launcher.desktop", true}, {"LAUNCHER.DESKTOP", true},
      {"disguised.txt", true}, {"notes.txt", false},       {"picture.png", false},
      {"archive.jar", true},   {"link.txt", true},         {"fifo.txt", true},
      {"folder", true},        {"absent.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProgramOrLauncher((dir / c.name).string()), c.refused) << c.name;
  }
  EXPECT_EQ(ContentTypeOf((dir / "notes.txt").string()), "text/plain");
  EXPECT_EQ(ContentTypeOf((dir / "picture.png").string()), "image/png");
  EXPECT_EQ(ContentTypeOf((dir / "folder").string()), "inode/directory");
  EXPECT_EQ(ContentTypeOf((dir / "link.txt").string()), "");
}

// --- The GIO launcher against the scratch desktop ----------------------------------

class GioLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name of the running test is part of the path, so a record left by one test cannot
    // satisfy another. The variable has to be set before a launch, since the recorder inherits it.
    record_ = Desk() / ("record-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ::setenv("SELV_RECORD", record_.c_str(), 1);
    launcher_ = MakeGioLauncher();
  }
  fs::path record_;
  std::shared_ptr<DesktopLauncher> launcher_;
};

TEST_F(GioLauncherTest, OpensFileWithDefaultApplicationAsArgumentList) {
  const fs::path file = Files() / "notes; $(touch pwned) 'q'.txt";
  std::ofstream(file) << "hello\n";
  LaunchResult r = launcher_->OpenFile(file.string());
  ASSERT_EQ(r.status, LaunchStatus::kStarted) << r.error;
  EXPECT_EQ(r.application, "selv-test-viewer.desktop");
  ASSERT_GT(r.pid, 0);
  EXPECT_EQ(RecordedArguments(r.pid, record_),
            (std::vector<std::string>{"--view", file.string(), "--name=Selv Test Viewer", "--icon", "selv-viewer",
                                      "100%"}));
  // A shell would have run the touch in its working folder, so both the file's folder and the
  // test's own are checked.
  EXPECT_FALSE(fs::exists(Files() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(GioLauncherTest, OpensFolderAndBrowserTheSameWay) {
  LaunchResult r = launcher_->OpenFolder(Files().string());
  ASSERT_EQ(r.status, LaunchStatus::kStarted);
  EXPECT_EQ(RecordedArguments(r.pid, record_).at(1), Files().string());
  // Without this removal, a next launch that wrote nothing could be mistaken for a success on the
  // strength of the old record.
  fs::remove(record_);

  std::ofstream(Files() / "help.html") << "<html></html>";
  r = launcher_->OpenInBrowser((Files() / "help.html").string());
  ASSERT_EQ(r.status, LaunchStatus::kStarted);
  EXPECT_EQ(RecordedArguments(r.pid, record_).at(1), (Files() / "help.html").string());
  fs::remove(record_);

  r = launcher_->OpenInBrowser("https://help.example.invalid/en/index.html");
  ASSERT_EQ(r.status, LaunchStatus::kStarted);
  // The viewer's entry asks for a local file with %f, yet a web address has to arrive in that
  // place unchanged.
  EXPECT_EQ(RecordedArguments(r.pid, record_).at(1), "https://help.example.invalid/en/index.html");

  EXPECT_EQ(launcher_->OpenInBrowser("javascript:alert(1)").status, LaunchStatus::kFailed);
  EXPECT_EQ(launcher_->OpenFolder((Files() / "help.html").string()).status, LaunchStatus::kFailed);
}

TEST_F(GioLauncherTest, RefusesProgramsAndReportsMissingApplications) {
  fs::copy_file("/bin/true", Files() / "runme.txt", fs::copy_options::overwrite_existing);
  LaunchResult r = launcher_->OpenFile((Files() / "runme.txt").string());
  EXPECT_EQ(r.status, LaunchStatus::kRefusedProgram);
  EXPECT_EQ(r.pid, -1);

  std::ofstream(Files() / "blob.selvunknown", std::ios::binary) << std::string("\x00\x01\x02\xff", 4);
  r = launcher_->OpenFile((Files() / "blob.selvunknown").string());
  EXPECT_EQ(r.status, LaunchStatus::kNoApplication);

  std::ofstream(Files() / "table.csv") << "a,b\n";
  r = launcher_->OpenFile((Files() / "table.csv").string());
  EXPECT_EQ(r.status, LaunchStatus::kFailed);  // it would need a terminal
  EXPECT_EQ(r.error, ENOTSUP);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(GioLauncherTest, DefaultApplicationPathIsTheResolvedExecutable) {
  std::ofstream(Files() / "other.txt") << "x";
  // The expected path is canonical as well, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(launcher_->DefaultApplicationPath((Files() / "other.txt").string()), fs::canonical(Recorder()).string());
  std::ofstream(Files() / "blob2.selvunknown", std::ios::binary) << std::string("\x00\x01\x02\xff", 4);
  EXPECT_EQ(launcher_->DefaultApplicationPath((Files() / "blob2.selvunknown").string()), "");
}

// --- Replacing the launcher ---------------------------------------------------------

class FakeLauncher : public DesktopLauncher {
 public:
  // The process id is made up and belongs to no child, so it must not be passed to
  // RecordedArguments.
  LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    return {LaunchStatus::kStarted, 4242, 0, "fake"};
  }
  LaunchResult OpenFolder(const std::string&) override { return {}; }
  LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return "/fake/app"; }
  std::vector<std::string> opened;
};

TEST(LauncherSwapTest, TestsCanInstallAFakeLauncher) {
  auto fake = std::make_shared<FakeLauncher>();
  std::shared_ptr<DesktopLauncher> previous = SetDesktopLauncher(fake);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(CurrentDesktopLauncher()->OpenFile("/x").pid, 4242);
  EXPECT_EQ(fake->opened, std::vector<std::string>{"/x"});
  // Null does not leave the process without a launcher: a non-null one other than the fake is
  // current afterwards. The launcher from before the test is then put back for later tests.
  SetDesktopLauncher(nullptr);
  EXPECT_NE(CurrentDesktopLauncher(), fake);
  EXPECT_NE(CurrentDesktopLauncher(), nullptr);
  SetDesktopLauncher(previous);
}

}  // namespace
