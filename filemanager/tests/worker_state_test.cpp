// The worker state's transitions and the progress arithmetic of the main
// dialog's status pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "filemanager/resources/string_ids.h"
#include "filemanager/worker_state.h"

namespace filemanager {
namespace {

// Percentages are cut, not rounded (2 of 3 gives 66), stop at 100 when done exceeds total, and are
// 0 for a zero total, whatever done is.
TEST(WorkerStateTest, ProgressPosition) {
  // Multiplying done by 100 in 64 bits would wrap for these totals. The expected 50 for kMax / 2
  // is not the exact floor: kMax is odd, so the true share lies just below 50 and exact integer
  // arithmetic would give 49.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t total, done;
    int expected;
  } cases[] = {
      {0, 0, 0},      {0, 5, 0},           {3, 1, 33},        {3, 2, 66},       {3, 3, 100},
      {10, 20, 100},  {102400, 0, 0},      {1000, 999, 99},   {kMax, kMax / 2, 50},
      {kMax, kMax, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressPosition(c.total, c.done), c.expected) << c.total << " " << c.done;
}

// The cut adds no ellipsis, and a shorter name comes back unchanged.
TEST(WorkerStateTest, ProgressFileNameKeepsNineteenCharacters) {
  EXPECT_EQ(ProgressFileName("abcdefghijklmnopqrstuvwxyz0123"), "abcdefghijklmnopqrs");
  EXPECT_EQ(ProgressFileName("short.txt"), "short.txt");
}

// FinishOperation returns whether it changed the state; a pending close request has to outlive the
// operation.
TEST(WorkerStateTest, FinishReturnsToIdleUnlessCloseRequested) {
  struct Case {
    WorkerState during;
    WorkerState after;
    bool changed;
  } cases[] = {
      {WORKER_ENCRYPTING, WORKER_IDLE, true},
      {WORKER_DECRYPTING, WORKER_IDLE, true},
      {WORKER_STOP_REQUESTED, WORKER_IDLE, true},
      {WORKER_CLOSE_REQUESTED, WORKER_CLOSE_REQUESTED, false},
  };
  for (const auto& c : cases) {
    WorkerStatus w;
    w.Set(c.during);
    EXPECT_EQ(w.FinishOperation(), c.changed);
    EXPECT_EQ(w.Get(), c.after);
  }
}

TEST(WorkerStateTest, StopAndCloseRequestsAreSeenAndStopOverwritesClose) {
  WorkerStatus w;
  EXPECT_EQ(w.Get(), WORKER_IDLE);
  w.Set(WORKER_ENCRYPTING);
  EXPECT_FALSE(w.StopRequested());
  w.RequestClose();
  EXPECT_TRUE(w.StopRequested());
  // One value holds the state, so the stop replaces the close request, and FinishOperation would
  // then go to idle.
  w.RequestStop();
  EXPECT_EQ(w.Get(), WORKER_STOP_REQUESTED);
  EXPECT_TRUE(w.StopRequested());
}

// A requested stop or close already looks idle, with text id 0.
TEST(WorkerStateTest, StatusLookShowsBusyOnlyWhileWorking) {
  struct Case {
    WorkerState state;
    bool busy;
    int text;
  } cases[] = {
      {WORKER_IDLE, false, 0},
      {WORKER_ENCRYPTING, true, 2023},
      {WORKER_DECRYPTING, true, 2024},
      {WORKER_CLOSE_REQUESTED, false, 0},
      {WORKER_STOP_REQUESTED, false, 0},
  };
  for (const auto& c : cases) {
    StatusLook look = StatusLookFor(c.state);
    EXPECT_EQ(look.busy, c.busy) << c.state;
    EXPECT_EQ(look.state_text_id, c.text) << c.state;
  }
}

}  // namespace
}  // namespace filemanager
