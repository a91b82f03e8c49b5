// The control socket: one JSON answer per request line on the owner's connection, a refusal
// for a line that is not JSON, a folder only its owner can enter, and a refusal for another
// user's connection even where the folder would let them in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "agent/cli/control_socket.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using nlohmann::json;
using talvesso::test::TTempDir;

namespace {

// Runs the server's loop on its own thread for the test's asking.
class TControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<talvesso::TControlServer>(
        Loop, [this](const json& request, std::function<void(json)> answer) {
          ++Requests;
          answer({{"ok", true}, {"echo", request.value("verb", "")}});
        });
    std::string error;
    ASSERT_TRUE(Server->Listen(Path, &error)) << error;
    Work.emplace(Loop.get_executor());
    Thread = std::thread([this] { Loop.run(); });
  }
  void TearDown() override {
    asio::post(Loop, [this] { Server->Close(); Work.reset(); });
    Thread.join();
  }

  TTempDir Runtime;
  const std::string Path = (Runtime.Path() / "talvesso" / "control.sock").string();
  asio::io_context Loop;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
  std::unique_ptr<talvesso::TControlServer> Server;
  std::thread Thread;
  std::atomic<int> Requests{0};
};

TEST_F(TControlSocketTest, AnswersItsOwnerAndRefusesWhatIsNotJson) {
  struct stat folder {};
  ASSERT_EQ(::stat((Runtime.Path() / "talvesso").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const auto answer = talvesso::AskAgent(Path, {{"verb", "status"}}, 5);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["echo"], "status");
  // A line that is not a JSON object reaches no handler.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::write(fd, "[1,2]\n", 6), 6);
  char reply[256] = {};
  ASSERT_GT(::read(fd, reply, sizeof(reply) - 1), 0);
  ::close(fd);
  EXPECT_EQ(json::parse(reply)["ok"], false);
  EXPECT_EQ(Requests.load(), 1);
  // Nobody listening: nothing, not an error answer.
  EXPECT_FALSE(talvesso::AskAgent((Runtime.Path() / "none.sock").string(), {{"verb", "status"}}, 2));
}

TEST_F(TControlSocketTest, RefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root";
  // Opened up on purpose: only the uid check stands between the other user and the agent.
  ASSERT_EQ(::chmod((Runtime.Path() / "talvesso").c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Runtime.Path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(11);
    const char request[] = "{\"verb\":\"status\"}\n";
    // The refusal may come (and the server close) before the request is written.
    (void)::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
    char reply[512] = {};
    const ssize_t n = ::read(fd, reply, sizeof(reply) - 1);
    if (n > 0 && ::write(pipeFds[1], reply, static_cast<size_t>(n)) < 0) ::_exit(13);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string reply;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof(chunk))) > 0;) reply.append(chunk, n);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const json answer = json::parse(reply, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << reply;
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["message"], talvesso::kOtherUserRefused);
  EXPECT_EQ(Requests.load(), 0);
  // The owner is still served afterwards.
  const auto mine = talvesso::AskAgent(Path, {{"verb", "folders"}}, 5);
  ASSERT_TRUE(mine);
  EXPECT_EQ((*mine)["echo"], "folders");
}

}  // namespace
