// talvesso-agent's command line: without a verb the agent runs; with one, the verb steers the
// running agent through its control socket, or edits the stored settings when none runs.
#pragma once

#include <string>

namespace talvesso {

struct TAgentOptions;

// Exit statuses of the verbs (the agent's own are in agent_program.h).
inline constexpr int kVerbOk = 0;
inline constexpr int kVerbFailed = 1;    // also: `status` when not sharing
inline constexpr int kVerbRefused = 2;   // a bad command line or a value the rules refuse
inline constexpr int kVerbNoAgent = 3;   // no agent runs / the desktop program holds the settings
inline constexpr int kVerbUnusable = 4;  // the stored settings cannot be used

// Parses the command line. Returns -1 with `options` filled when the agent is to run, else
// the verb's exit status (help and errors are printed).
int RunCommandLine(int argc, char* argv[], TAgentOptions& options);

}  // namespace talvesso
