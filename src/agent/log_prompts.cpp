/*
 * Turns the application's prompts into single log lines: notices, message boxes and questions are
 * flattened with OneLine, kept in a bounded buffer of recent lines and passed to the write
 * callback. Questions get the unattended answer unless a one-time answer queued by AnswerOnce
 * matches the text exactly. The variants with callbacks log first, then post the continuation to
 * the executor, so it runs after the call returns.
 */
#include "agent/log_prompts.h"

#include "platform/process.h"

namespace talvesso {

namespace {

constexpr std::string_view kSeparator = " | ";

const char* KindName(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Information:
      return "information";
    case TMessageKind::Warning:
      return "warning";
    case TMessageKind::Error:
      return "error";
  }
  return "message";
}

void Append(std::string& line, std::string_view part) {
  const std::string joined = OneLine(part);
  if (joined.empty()) return;
  line += kSeparator;
  line += joined;
}

}  // namespace

// Splits at each CR or LF, so a CRLF leaves an empty part that is skipped. The loop runs until
// begin passes the size, so text without a final newline still adds its last part; for example,
// "a\r\n\nb" gives "a | b".
std::string OneLine(std::string_view text) {
  std::string line;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(begin, end - begin);
    if (!part.empty()) {
      if (!line.empty()) line += kSeparator;
      line += part;
    }
    begin = end + 1;
  }
  return line;
}

TLogPrompts::TLogPrompts(TExecutor& executor, std::function<void(std::string_view)> write)
    : Executor_(executor), Write_(std::move(write)) {}

namespace {
constexpr size_t kRecentLines = 200;
}  // namespace

void TLogPrompts::Log(std::string_view line) {
  Recent_.emplace_back(line);
  // Keeps at most kRecentLines (200) entries by dropping the oldest.
  if (Recent_.size() > kRecentLines) Recent_.pop_front();
  std::string whole(line);
  whole += '\n';
  Write_(whole);
}

void TLogPrompts::ShowNotice(const std::string& title, const std::string& line1,
                             const std::string& line2) {
  std::string line = "notice [" + OneLine(title) + "]";
  Append(line, line1);
  Append(line, line2);
  // Only error and warning notices replace LastError_; both lines are joined through OneLine, so
  // an empty one leaves no stray separator.
  if (title == kNoticeError || title == kNoticeWarning) LastError_ = OneLine(line1 + "\n" + line2);
  Log(line);
}

void TLogPrompts::ShowMessage(TMessageKind kind, const std::string& caption,
                              const std::string& text) {
  std::string line = std::string(KindName(kind)) + " [" + OneLine(caption) + "]";
  Append(line, text);
  if (kind != TMessageKind::Information) LastError_ = OneLine(text);
  LastMessage_ = OneLine(text);
  ++MessagesShown_;
  Log(line);
}

void TLogPrompts::AnswerOnce(std::string text, bool yes) {
  OneTimeAnswers_.emplace_back(std::move(text), yes);
}

std::vector<std::string> TLogPrompts::Recent(size_t count) const {
  // Clamps to what is stored: asking for 5 lines when 3 are kept returns all 3.
  const size_t from = Recent_.size() > count ? Recent_.size() - count : 0;
  return {Recent_.begin() + static_cast<long>(from), Recent_.end()};
}

bool TLogPrompts::Answer(const std::string& caption, const std::string& text) {
  TUnattendedAnswer answer = AnswerUnattended(text);
  for (auto it = OneTimeAnswers_.begin(); it != OneTimeAnswers_.end(); ++it) {
    // Only the first matching one-time answer is used and erased, so duplicates queued with the
    // same text serve later questions.
    if (it->first != text) continue;
    answer = {it->second, "the member asked for it"};
    OneTimeAnswers_.erase(it);
    break;
  }
  std::string line = "question [" + OneLine(caption) + "]";
  Append(line, text);
  line += answer.Yes ? " -> yes (" : " -> no (";
  line += answer.Why;
  line += ')';
  Log(line);
  return answer.Yes;
}

void TLogPrompts::ShowMessage(TMessageKind kind, const std::string& caption,
                              const std::string& text, std::function<void()> closed) {
  ShowMessage(kind, caption, text);
  if (closed) Executor_.Post(std::move(closed));
}

void TLogPrompts::Ask(TMessageKind kind, const std::string& caption, const std::string& text,
                      std::function<void(bool)> answered) {
  const bool yes = Answer(caption, text);
  // The answer is captured by value, so the posted task does not depend on this call's locals.
  if (answered) Executor_.Post([answered = std::move(answered), yes] { answered(yes); });
}

void WriteToStderr(std::string_view line) {
  platform::WriteStandardError(line);  // nowhere to log to: the agent goes on without its log
}

}  // namespace talvesso
