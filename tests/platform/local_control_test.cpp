// The Windows control channel: a named pipe of this user, one request and one answer a client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_control.h"

namespace talvesso::platform {
namespace {

// Request size limit given to every server here: a line of exactly 64 characters is served, 65 is
// answered with the "too long" text.
constexpr size_t kLimit = 64;

// The steady clock count makes the name differ between runs, and the counter keeps it distinct for
// calls that fall in the same clock tick.
std::string FreshName() {
  static int counter = 0;
  return LocalChannelName("talvesso-test-" + std::to_string(std::chrono::steady_clock::now()
                                                                 .time_since_epoch()
                                                                 .count()) +
                          "-" + std::to_string(++counter));
}

TEST(LocalChannel, AnswersOneRequestAndReportsNobodyListening) {
  const std::string name = FreshName();
  // With no server yet, the answer is nullopt, which is how "nobody listening" is told apart from
  // an empty answer.
  EXPECT_FALSE(AskLocalSocket(name, "hello\n", 2).has_value());

  // Arguments: the handler, which gets the request without its newline plus a stop flag, then the
  // refusal text, the too-long text and the size limit.
  TLocalChannelServer server(
      [](const std::string& line, const std::atomic<bool>&) { return "got " + line; }, "refused",
      "too long", kLimit);
  std::string error;
  ASSERT_TRUE(server.Listen(name, &error)) << error;
  EXPECT_EQ(AskLocalSocket(name, "hello\n", 5), std::optional<std::string>("got hello"));
  // The pipe is reused for the next client.
  EXPECT_EQ(AskLocalSocket(name, "again\n", 5), std::optional<std::string>("got again"));

  // The name is this run's: a second server is not let in behind it.
  TLocalChannelServer second(
      [](const std::string&, const std::atomic<bool>&) { return std::string("second"); }, "", "",
      kLimit);
  // Listening on a name already held fails, and the first server keeps answering on it.
  EXPECT_FALSE(second.Listen(name, &error));
  EXPECT_EQ(AskLocalSocket(name, "third\n", 5), std::optional<std::string>("got third"));

  server.Close();
  // After Close the name has no listener again, so the client gets nullopt.
  EXPECT_FALSE(AskLocalSocket(name, "hello\n", 2).has_value());
}

TEST(LocalChannel, ServesClientsOneAfterAnother) {
  // inside counts handlers running at once and most keeps the peak; the 300 ms sleep gives
  // overlapping clients time to enter together.
  std::atomic<int> inside{0}, most{0};
  TLocalChannelServer server(
      [&](const std::string& line, const std::atomic<bool>&) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        --inside;
        return "got " + line;
      },
      "refused", "too long", kLimit);
  const std::string name = FreshName();
  std::string error;
  ASSERT_TRUE(server.Listen(name, &error)) << error;

  std::vector<std::future<std::optional<std::string>>> answers;
  for (int client = 0; client < 3; ++client)
    answers.push_back(std::async(std::launch::async, [&name, client] {
      return AskLocalSocket(name, "c" + std::to_string(client) + "\n", 10);
    }));
  for (int client = 0; client < 3; ++client)
    EXPECT_EQ(answers[client].get(), std::optional<std::string>("got c" + std::to_string(client)));
  // A peak of 1 means no handler started while another slept, yet each client still got its own
  // answer.
  EXPECT_EQ(most.load(), 1);
}

TEST(LocalChannel, BoundsRequestSizeAndWaitingTime) {
  std::atomic<int> served{0};
  TLocalChannelServer server(
      [&](const std::string& line, const std::atomic<bool>&) -> std::optional<std::string> {
        ++served;
        if (line == "silent") return std::nullopt;
        return "size " + std::to_string(line.size());
      },
      "refused", "too long", kLimit);
  const std::string name = FreshName();
  std::string error;
  ASSERT_TRUE(server.Listen(name, &error)) << error;

  // Exactly kLimit is served; kLimit + 1 and 100 KiB get the too-long text.
  const struct {
    size_t Size;
    std::string Answer;
  } cases[] = {
      {kLimit, "size " + std::to_string(kLimit)},
      {kLimit + 1, "too long"},
      {100 * 1024, "too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    EXPECT_EQ(AskLocalSocket(name, std::string(c.Size, 'x') + "\n", 5),
              std::optional<std::string>(c.Answer));
  }
  // Only one call reached the handler, so oversized lines are refused before it runs.
  EXPECT_EQ(served.load(), 1);

  // No answer: the client hears an empty one instead of hanging.
  EXPECT_EQ(AskLocalSocket(name, "silent\n", 5), std::optional<std::string>(""));
  EXPECT_EQ(AskLocalSocket(name, "ok\n", 5), std::optional<std::string>("size 2"));
}

TEST(LocalChannel, CloseEndsAWaitingServe) {
  std::promise<void> entered;
  TLocalChannelServer server(
      [&](const std::string&, const std::atomic<bool>& stopping) -> std::optional<std::string> {
        // entered is set once the handler runs, so Close comes while a request is in progress.
        entered.set_value();
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::nullopt;
      },
      "refused", "too long", kLimit);
  const std::string name = FreshName();
  std::string error;
  ASSERT_TRUE(server.Listen(name, &error)) << error;
  auto answer = std::async(std::launch::async, [&name] { return AskLocalSocket(name, "x\n", 10); });
  entered.get_future().wait();
  // Close sets the stopping flag the handler polls; the handler then returns nullopt, and the
  // waiting client receives an empty answer.
  server.Close();
  EXPECT_EQ(answer.get(), std::optional<std::string>(""));
}

}  // namespace
}  // namespace talvesso::platform
