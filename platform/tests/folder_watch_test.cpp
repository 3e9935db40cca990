/*
 * Makes real changes in a scratch folder and checks what a FolderWatch answers about them. The
 * usual order is Start on the folder, a change on the disk, then Wait, which takes the pending
 * changes together and leaves nothing for the next Wait. Wait(0) asks only for what is already
 * pending, while the larger values give a change time to arrive.
 */
#include "platform/sys/folder_watch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FolderWatch;
using WaitResult = platform::FolderWatch::WaitResult;

namespace {

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("selv-watch-test-" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, so that the files below
    // start with known content.
    fs::remove_all(base_);
    fs::create_directories(Shown() / "sub");
    fs::create_directories(base_ / "elsewhere");
    std::ofstream(Shown() / "existing") << "old";
    std::ofstream(base_ / "elsewhere" / "incoming") << "x";
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path Shown() const { return base_ / "shown"; }
  fs::path base_;
};

TEST_F(FolderWatchTest, EachKindOfChangeIsReportedOnce) {
  const struct {
    const char* what;
    std::function<void(const fs::path& shown, const fs::path& base)> act;
  } cases[] = {
      {"create a file", [](const fs::path& s, const fs::path&) { std::ofstream(s / "new") << "x"; }},
      {"append to a file",
       [](const fs::path& s, const fs::path&) { std::ofstream(s / "existing", std::ios::app) << "more"; }},
      {"change the mode", [](const fs::path& s, const fs::path&) { ::chmod((s / "existing").c_str(), 0400); }},
      {"change the time",
       [](const fs::path& s, const fs::path&) {
         fs::last_write_time(s / "existing", fs::file_time_type::clock::now() - std::chrono::hours(1));
       }},
      {"rename inside", [](const fs::path& s, const fs::path&) { fs::rename(s / "existing", s / "renamed"); }},
      {"move out", [](const fs::path& s, const fs::path& b) { fs::rename(s / "existing", b / "out"); }},
      {"move in",
       [](const fs::path& s, const fs::path& b) { fs::rename(b / "elsewhere" / "incoming", s / "in"); }},
      {"delete a file", [](const fs::path& s, const fs::path&) { fs::remove(s / "existing"); }},
      {"make a folder", [](const fs::path& s, const fs::path&) { fs::create_directory(s / "made"); }},
      {"remove a folder", [](const fs::path& s, const fs::path&) { fs::remove(s / "sub"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases rename, move and delete the fixture's own files, so each one needs a fresh tree:
    // after "rename inside" there would be no "existing" left for "move out".
    TearDown();
    SetUp();
    FolderWatch watch;
    ASSERT_TRUE(watch.Start(Shown().string()));
    // Nothing may be pending before the act, or the kChanged below could stem from something else.
    EXPECT_EQ(watch.Wait(0), WaitResult::kTimeout);
    c.act(Shown(), base_);
    EXPECT_EQ(watch.Wait(2000), WaitResult::kChanged);
    EXPECT_EQ(watch.Wait(0), WaitResult::kTimeout);  // all of it was taken at once
  }
}

TEST_F(FolderWatchTest, ChangesElsewhereAndInSubFoldersAreNotReported) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Start(Shown().string()));
  std::ofstream(Shown() / "sub" / "deep") << "x";
  std::ofstream(base_ / "elsewhere" / "other") << "x";
  std::ifstream(Shown() / "existing").get();  // reading is no change
  EXPECT_EQ(watch.Wait(50), WaitResult::kTimeout);
}

TEST_F(FolderWatchTest, DrainDiscardsPendingChanges) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Start(Shown().string()));
  std::ofstream(Shown() / "own-write") << "x";
  // Drain drops the first write but keeps the watch going: the second write is reported without
  // another Start.
  EXPECT_TRUE(watch.Drain());
  EXPECT_EQ(watch.Wait(0), WaitResult::kTimeout);
  std::ofstream(Shown() / "their-write") << "x";
  EXPECT_EQ(watch.Wait(2000), WaitResult::kChanged);
}

TEST_F(FolderWatchTest, RemovalOfTheFolderItselfIsAChange) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Start(Shown().string()));
  // The contents go before the folder does, so several changes lead to the one kChanged. The Wait
  // after it times out and gives no error, although the watched folder is gone.
  fs::remove_all(Shown());
  EXPECT_EQ(watch.Wait(2000), WaitResult::kChanged);
  EXPECT_EQ(watch.Wait(50), WaitResult::kTimeout);
  // Following the parent instead works as usual.
  ASSERT_TRUE(watch.Start(base_.string()));
  std::ofstream(base_ / "new") << "x";
  EXPECT_EQ(watch.Wait(2000), WaitResult::kChanged);
}

TEST_F(FolderWatchTest, WhatCannotBeWatchedFails) {
  FolderWatch watch;
  // Cleared so that an older errno cannot pass for the one Start sets.
  errno = 0;
  EXPECT_FALSE(watch.Start((base_ / "absent").string()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(watch.watching());
  errno = 0;
  EXPECT_FALSE(watch.Start((Shown() / "existing").string()));
  EXPECT_EQ(errno, ENOTDIR);
  // With no watch running, Wait answers kError and not kTimeout, so a caller can tell a dead watch
  // from a quiet folder.
  EXPECT_EQ(watch.Wait(0), WaitResult::kError);
  EXPECT_FALSE(watch.Drain());
  ASSERT_TRUE(watch.Start(Shown().string()));
  watch.Stop();
  EXPECT_EQ(watch.Wait(0), WaitResult::kError);
}

}  // namespace
