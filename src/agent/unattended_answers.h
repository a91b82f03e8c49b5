// How the agent answers the program's questions with nobody at the computer: the answer that
// keeps what the member set up (sharing by itself) and never stops serving peers on its own.
#pragma once

#include <string>

namespace talvesso {

struct TUnattendedAnswer {
  bool Yes = false;
  const char* Why = "";  // for the log line
};

// The answer to the question `text` (as the flows ask it, UTF-8).
TUnattendedAnswer AnswerUnattended(const std::string& text);

}  // namespace talvesso
