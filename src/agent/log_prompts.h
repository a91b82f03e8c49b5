// The agent's prompts: every notice and message box becomes one log line on stderr (the
// journal's), title and lines joined; questions are answered as a member who is away would
// (see unattended_answers.h) and the answer is logged. The flows' callbacks run on the loop
// after the call returns, as they do after a real box closes.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "app/executor.h"
#include "app/prompts.h"
#include "agent/unattended_answers.h"

namespace talvesso {

class TLogPrompts : public TPrompts {
 public:
  // `write` takes one whole line (with its newline); `executor` runs the continuations.
  TLogPrompts(TExecutor& executor, std::function<void(std::string_view)> write);

  void ShowNotice(const std::string& title, const std::string& line1,
                  const std::string& line2) override;
  void ShowMessage(TMessageKind kind, const std::string& caption,
                   const std::string& text) override;
  void ShowMessage(TMessageKind kind, const std::string& caption, const std::string& text,
                   std::function<void()> closed) override;
  void Ask(TMessageKind kind, const std::string& caption, const std::string& text,
           std::function<void(bool)> answered) override;

  // The agent's own lines (start, end, what it refused), in the same log.
  void Log(std::string_view line);

  // The member asked for this through a control surface: the next question with `text` gets
  // `yes` instead of the unattended answer.
  void AnswerOnce(std::string text, bool yes);
  // The last error or warning shown, one line; empty when none.
  const std::string& LastError() const { return LastError_; }
  // Message boxes of any kind shown so far, and the last one's text in one line (a refused
  // start of sharing says why in an information box).
  uint64_t MessagesShown() const { return MessagesShown_; }
  const std::string& LastMessage() const { return LastMessage_; }
  // The last `count` log lines, oldest first, without their newlines.
  std::vector<std::string> Recent(size_t count) const;

 private:
  // The unattended answer to a question, logged.
  bool Answer(const std::string& caption, const std::string& text);

  TExecutor& Executor_;
  std::function<void(std::string_view)> Write_;
  std::vector<std::pair<std::string, bool>> OneTimeAnswers_;
  std::string LastError_;
  uint64_t MessagesShown_ = 0;
  std::string LastMessage_;
  std::deque<std::string> Recent_;
};

// Writes a line to stderr at once (unbuffered, one write per line).
void WriteToStderr(std::string_view line);

// Joins the text's lines ("\r\n", "\n") with " | ", leaving out empty ones.
std::string OneLine(std::string_view text);

}  // namespace talvesso
