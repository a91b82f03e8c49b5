// The agent's control requests over the Windows pipe: answered on the agent's loop, a line that
// is not JSON refused before any handler, and closing while a request waits for its answer.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "agent/cli/control_socket.h"
#include "platform/local_control.h"

using nlohmann::json;

namespace {

// Start builds the server on Loop, listens, then runs Loop on its own Thread; TearDown posts Close
// and the guard's release onto that thread so Loop.run can return and the join ends.
class TControlPipeTest : public ::testing::Test {
 protected:
  void Start(talvesso::TControlServer::THandler handle) {
    Server = std::make_unique<talvesso::TControlServer>(Loop, std::move(handle));
    std::string error;
    ASSERT_TRUE(Server->Listen(Name, &error)) << error;
    Work.emplace(Loop.get_executor());
    // The guard is set before the thread starts, so run does not return while no request is
    // pending.
    Thread = std::thread([this] { Loop.run(); });
  }
  void TearDown() override {
    // A failed Listen assert leaves Start early, before any thread exists, so there is nothing to
    // stop.
    if (!Thread.joinable()) return;
    asio::post(Loop, [this] { Server->Close(); Work.reset(); });
    Thread.join();
  }

  // The steady clock count in the name keeps test runs close together from sharing one pipe.
  const std::string Name = talvesso::platform::LocalChannelName(
      "talvesso-control-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  asio::io_context Loop;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
  std::unique_ptr<talvesso::TControlServer> Server;
  std::thread Thread;
};

TEST_F(TControlPipeTest, AnswersOnTheLoopAndRefusesWhatIsNotJson) {
  std::atomic<int> requests{0};
  std::thread::id handledOn;
  Start([&](const json& request, std::function<void(json)> answer) {
    ++requests;
    handledOn = std::this_thread::get_id();
    answer({{"ok", true}, {"echo", request.value("verb", "")}});
  });
  const auto answer = talvesso::AskAgent(Name, {{"verb", "status"}}, 5);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["echo"], "status");
  // The handler ran on the loop's thread, not the asking one.
  EXPECT_EQ(handledOn, Thread.get_id());

  // An array is JSON but not a request object: it is refused with ok false and never reaches the
  // handler, so the count stays 1.
  const auto refused = talvesso::platform::AskLocalSocket(Name, "[1,2]\n", 5);
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::parse(*refused)["ok"], false);
  EXPECT_EQ(requests.load(), 1);
  // With no server at that name the ask comes back empty.
  EXPECT_FALSE(talvesso::AskAgent(Name + "-none", {{"verb", "status"}}, 2));
}

TEST_F(TControlPipeTest, ClosingWhileARequestWaitsEndsBothSides) {
  std::promise<void> handled;
  std::function<void(json)> kept;
  Start([&](const json&, std::function<void(json)> answer) {
    // Keeping the callback uncalled leaves the request open on both sides.
    kept = std::move(answer);  // answered never
    handled.set_value();
  });
  auto asked = std::async(std::launch::async, [this] {
    return talvesso::AskAgent(Name, {{"verb", "share"}}, 20);
  });
  handled.get_future().wait();
  std::promise<void> closed;
  asio::post(Loop, [&] { Server->Close(); closed.set_value(); });
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Closing answers the waiting asker with ok false instead of leaving it to its 20 limit.
  const auto answer = asked.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"], false);
  // A late answer after the close goes nowhere.
  asio::post(Loop, [kept] { kept({{"ok", true}}); });
}

}  // namespace
