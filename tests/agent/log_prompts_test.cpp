// What the agent writes to its log for the program's notices and boxes (one line each), and
// how it answers questions with nobody at the computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/log_prompts.h"
#include "app/prompts.h"
#include "app/folder_update_texts.h"
#include "app/sharing_texts.h"

namespace talvesso {
namespace {

// Posted tasks wait until the test runs them, as a loop would after the call returned.
class TQueueExecutor : public TExecutor {
 public:
  void Post(std::function<void()> task) override { Tasks.push_back(std::move(task)); }
  void RunBlocking(std::function<void()> work, std::function<void()> then) override {
    work();
    Post(std::move(then));
  }
  void RunAll() {
    while (!Tasks.empty()) {
      auto task = std::move(Tasks.front());
      Tasks.erase(Tasks.begin());
      task();
    }
  }
  std::vector<std::function<void()>> Tasks;
};

class TLogPromptsTest : public ::testing::Test {
 protected:
  TQueueExecutor Executor;
  std::vector<std::string> Written;
  TLogPrompts Prompts{Executor, [this](std::string_view line) { Written.emplace_back(line); }};
};

TEST(OneLine, JoinsTheLinesOfABox) {
  const struct {
    const char* Text;
    const char* Expected;
  } kCases[] = {
      {"", ""},
      {"one line", "one line"},
      {"first\r\nsecond", "first | second"},
      {"first\nsecond\n", "first | second"},
      {"a\r\n\r\nb\r\n\r\n", "a | b"},  // the boxes' blank lines add nothing
      {"\r\n", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(OneLine(c.Text), c.Expected) << c.Text;
}

TEST_F(TLogPromptsTest, EveryNoticeAndMessageIsOneLine) {
  Prompts.ShowNotice(kNoticeInfo, "서버가 정상적으로 시작 되었습니다!", "");
  Prompts.ShowNotice(kNoticeError, "첫 줄", "둘째 줄");
  Prompts.ShowMessage(TMessageKind::Warning, "네트워크 점검", "포트가 막혀 있습니다.\r\n이유");
  bool closed = false;
  Prompts.ShowMessage(TMessageKind::Error, "실행오류", "한 줄", [&] { closed = true; });
  EXPECT_FALSE(closed);  // the flow goes on from the loop, not inside the call
  Executor.RunAll();
  EXPECT_TRUE(closed);
  EXPECT_EQ(Written, (std::vector<std::string>{
                         "notice [안 내] | 서버가 정상적으로 시작 되었습니다!\n",
                         "notice [에 러] | 첫 줄 | 둘째 줄\n",
                         "warning [네트워크 점검] | 포트가 막혀 있습니다. | 이유\n",
                         "error [실행오류] | 한 줄\n",
                     }));
}

// A refused start of sharing says why in an information box: it is the last message (what the
// command line and the page answer with), not an error.
TEST_F(TLogPromptsTest, TheLastMessageOfAnyKindIsKeptApartFromTheLastError) {
  EXPECT_EQ(Prompts.MessagesShown(), 0u);
  Prompts.ShowMessage(TMessageKind::Error, "실행오류", "한 줄");
  Prompts.ShowMessage(TMessageKind::Information, "벨토마르 P2P 서버", "접근이 불가능합니다\r\n공유기");
  Prompts.ShowNotice(kNoticeInfo, "서버가 정상적으로 시작 되었습니다!", "");  // a notice is no box
  EXPECT_EQ(Prompts.MessagesShown(), 2u);
  EXPECT_EQ(Prompts.LastMessage(), "접근이 불가능합니다 | 공유기");
  EXPECT_EQ(Prompts.LastError(), "한 줄");
}

TEST_F(TLogPromptsTest, QuestionsGetTheAnswerThatKeepsSharingAndAreLogged) {
  const struct {
    std::string Text;
    bool Yes;
  } kCases[] = {
      {sharing_text::kAskStop, false},               // only a signal stops sharing
      {std::string(kAskUpdateWhileSending), false},  // peers' downloads go on
      {std::string(kAskUpdateFolders), true},        // the catalogue update of sharing
      {"새로운 버전을 설치하시겠습니까?", false},    // anything else: left alone
  };
  for (const auto& c : kCases) {
    Written.clear();
    std::vector<bool> answers;
    Prompts.Ask(TMessageKind::Information, "질문", c.Text, [&](bool yes) { answers.push_back(yes); });
    EXPECT_TRUE(answers.empty());
    Executor.RunAll();
    ASSERT_EQ(answers, std::vector<bool>{c.Yes}) << c.Text;
    ASSERT_EQ(Written.size(), 1u);
    EXPECT_EQ(Written[0].rfind("question [질문] | " + OneLine(c.Text) + (c.Yes ? " -> yes (" : " -> no ("), 0), 0u)
        << Written[0];
    EXPECT_EQ(Written[0].back(), '\n');
    EXPECT_EQ(Written[0].find('\n'), Written[0].size() - 1);
  }
}

}  // namespace
}  // namespace talvesso
