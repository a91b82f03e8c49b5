#include "agent/unattended_answers.h"

#include <string_view>

#include "app/folder_update_texts.h"
#include "app/sharing_texts.h"

namespace talvesso {

namespace {

struct TKnownQuestion {
  std::string_view Text;
  TUnattendedAnswer Answer;
};

const TKnownQuestion kKnownQuestions[] = {
    // Stopping is the member's or the system's decision (SIGTERM, SIGINT), never the agent's.
    {sharing_text::kAskStop, {false, "sharing stops only on a signal"}},
    // Peers' running downloads would be cut off for a catalogue refresh nobody asked for.
    {kAskUpdateWhileSending, {false, "running downloads are not interrupted"}},
    // The catalogue update is the first step of the sharing the member set up.
    {kAskUpdateFolders, {true, "the catalogue update is part of automatic sharing"}},
};

}  // namespace

TUnattendedAnswer AnswerUnattended(const std::string& text) {
  for (const TKnownQuestion& known : kKnownQuestions) {
    if (known.Text == text) return known.Answer;
  }
  // Anything else (installing a newer build, changing what the member set) would do what
  // the member did not ask for: left alone.
  return {false, "not the agent's decision"};
}

}  // namespace talvesso
