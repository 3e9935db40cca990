// The FAT sticks of the tests go away on every road: a driver that no longer
// answers is killed and unmounted at the time limit (the test fails, it does
// not hang), and a test process that dies leaves no mount behind.
#include "platform/tests/fat_volumes.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string MountTable() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Listed(const std::string& point) { return MountTable().find(" " + point + " ") != std::string::npos; }

TEST(FatVolumesTest, ADriverThatNoLongerAnswersIsTakenAwayAtTheLimitAndFailsTheTest) {
  selv_testing::FatVolumes fat(3);
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  const std::string point = fat.at(0);
  fat.Stop(0);
  // A stat of the stick waits for its driver until the watchdog kills it.
  auto waiting = std::async(std::launch::async, [&] {
    struct stat st;
    return ::stat((point + "/missing").c_str(), &st);
  });
  ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready) << "the watchdog did not take the stick away";
  EXPECT_NE(waiting.get(), 0);
  EXPECT_NONFATAL_FAILURE(fat.UnmountAll(), "the watchdog killed it");
  EXPECT_FALSE(Listed(point));
}

// The test's process alone is killed, or its whole process group with the
// driver (as a terminal's Ctrl-C does, and CTest's time limit kills the tree).
TEST(FatVolumesTest, NoMountOutlivesATestProcessThatIsKilled) {
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "the process group" : "the process");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      ::close(ends[0]);
      selv_testing::FatVolumes fat;
      const std::string whyNot = fat.Mount(1);
      const std::string said = whyNot.empty() ? fat.at(0) : "!" + whyNot;
      if (::write(ends[1], said.data(), said.size()) < 0) ::_exit(1);
      ::close(ends[1]);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    ::kill(group ? -child : child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (said.empty() || said[0] == '!') GTEST_SKIP() << said.substr(said.empty() ? 0 : 1);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = !Listed(said);
      if (!gone) ::usleep(50000);
    }
    EXPECT_TRUE(gone) << said << " is still mounted";
    // The scratch folder of the killed process is left; its images go with it.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(said).parent_path(), ec);
  }
}

}  // namespace
