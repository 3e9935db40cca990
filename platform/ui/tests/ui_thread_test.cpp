// Posting and sending to the user-interface thread from workers, and the
// one-event pump.
#include "platform/ui/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

class UiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { SELV_REQUIRE_UI(); }
  // Lets events through until done holds, for at most five seconds.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpOneEvent();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(UiThreadTest, PostedClosureRunsOnTheUiThreadWhenEventsAreLetThrough) {
  std::atomic<bool> ran{false};
  bool on_ui = false;
  std::thread worker([&] {
    EXPECT_FALSE(IsUiThread());
    PostToUi([&] {
      on_ui = IsUiThread();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
  EXPECT_TRUE(on_ui);
  PumpOneEvent();  // nothing waiting: returns at once
}

TEST_F(UiThreadTest, SendWaitsUntilTheClosureHasRun) {
  std::atomic<bool> stop{false}, finished{false};
  SendResult result = SendResult::NoUi;
  int value = 0;
  std::thread worker([&] {
    result = SendToUi([&] { value = 42; }, stop);
    finished = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(result, SendResult::Done);
  EXPECT_EQ(value, 42);
}

// The user-interface thread is busy (here: joining the worker) and never lets
// the closure run; the worker gives up by its stop flag or its time limit,
// and the abandoned closure never runs afterwards.
TEST_F(UiThreadTest, SendIsAbandonedByStopFlagOrTimeout) {
  struct Case {
    const char* what;
    std::chrono::milliseconds timeout;
    bool set_stop;
    SendResult expected;
  } cases[] = {
      {"stop flag", std::chrono::milliseconds::max(), true, SendResult::Stopped},
      {"time limit", 30ms, false, SendResult::TimedOut},
  };
  for (const Case& c : cases) {
    std::atomic<bool> stop{false}, ran{false};
    SendResult result = SendResult::Done;
    std::thread worker([&] { result = SendToUi([&] { ran = true; }, stop, c.timeout); });
    std::this_thread::sleep_for(50ms);
    if (c.set_stop) stop = true;
    worker.join();
    EXPECT_EQ(result, c.expected) << c.what;
    for (int i = 0; i < 20; ++i) PumpOneEvent();
    EXPECT_FALSE(ran.load()) << c.what;
  }
}

TEST_F(UiThreadTest, SendFromTheUiThreadRunsAtOnce) {
  std::atomic<bool> stop{false};
  bool ran = false;
  EXPECT_EQ(SendToUi([&] { ran = true; }, stop), SendResult::Done);
  EXPECT_TRUE(ran);
}

// Closures posted while a modal dialog runs are delivered by its loop.
TEST_F(UiThreadTest, ModalLoopDeliversPostedClosures) {
  test::RegisterTestDialogs();
  test::SmallDialog dialog;
  std::atomic<int> delivered{0};
  std::thread worker;
  testing::ModalScript script;
  script
      .Then([&] {
        worker = std::thread([&] {
          for (int i = 0; i < 3; ++i) PostToUi([&] { ++delivered; });
        });
      })
      .ThenWaitFor([&] { return delivered.load() == 3; })
      .Then([] { testing::Probe::Active().End(kIdOk); });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  worker.join();
  EXPECT_TRUE(script.finished());
}

}  // namespace
}  // namespace platform::ui
