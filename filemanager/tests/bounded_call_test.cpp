// Questions asked on a worker so that a file system that does not answer
// cannot hold the caller: a call that hangs is given up on by the clock or by
// the caller's own signal, and its worker ends on its own once it is let go.
// A real file system that stops answering is in the stopped-stick tests of
// the main dialog; these run everywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "filemanager/bounded_call.h"
#include "filemanager/tests/test_support.h"

namespace filemanager {
namespace {

using namespace std::chrono_literals;

// A call that hangs until it is let go, and says when it has ended.
struct HangingCall {
  std::promise<void> letGo;
  std::shared_future<void> released{letGo.get_future().share()};
  std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();

  std::function<void()> Work() {
    return [released = released, ended = ended] {
      released.wait();
      ended->set_value();
    };
  }
};

TEST(BoundedCallTest, ACallThatHangsIsGivenUpOnAndEndsOnItsOwnOnceLetGo) {
  const struct {
    const char* name;
    std::chrono::milliseconds wait;
    bool giveUp;
  } cases[] = {
      {"by the clock", 200ms, false},
      {"by the caller's signal, without a limit", kWaitWithoutLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HangingCall call;
    std::atomic<bool> stop{false};
    auto asked = std::async(std::launch::async, [&] {
      return RunBounded(call.Work(), c.wait, c.giveUp ? std::function<bool()>([&] { return stop.load(); }) : nullptr);
    });
    if (c.giveUp) {
      // Without the signal the caller goes on waiting.
      EXPECT_EQ(asked.wait_for(300ms), std::future_status::timeout);
      stop = true;
    }
    ASSERT_EQ(asked.wait_for(30s), std::future_status::ready) << "the caller waits for the call that hangs";
    EXPECT_FALSE(asked.get());
    auto ended = call.ended->get_future();
    call.letGo.set_value();
    EXPECT_EQ(ended.wait_for(30s), std::future_status::ready);
  }
}

TEST(BoundedCallTest, AnAnswerInTimeIsSeenByTheCaller) {
  std::string answer;
  EXPECT_TRUE(RunBounded([&answer] { answer = "answered"; }, 30s));
  EXPECT_EQ(answer, "answered");

  testing::TempDir dir;
  const std::string folder = dir.MakeDir("a");
  testing::WriteBytes(dir.Sub("f"), "x");
  EXPECT_EQ(AskIsFolder(folder, 30s), FolderAnswer::kFolder);
  EXPECT_EQ(AskIsFolder(dir.Sub("f"), 30s), FolderAnswer::kNotFolder);
  EXPECT_EQ(AskIsFolder(dir.Sub("missing"), 30s), FolderAnswer::kNotFolder);
  EXPECT_EQ(AskIsFolder("", 30s), FolderAnswer::kNotFolder);
}

}  // namespace
}  // namespace filemanager
