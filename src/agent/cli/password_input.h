// A password typed at the terminal without echo, or one line of standard input; never from
// the command line, where other users could read it in the process list.
#pragma once

#include <optional>
#include <string>

namespace talvesso {

// `prompt` goes to the terminal. Nothing when there is no terminal to ask on (the message
// says to use --password-stdin) or the input ended.
std::optional<std::string> ReadPasswordFromTerminal(const std::string& prompt, std::string* error);
std::optional<std::string> ReadPasswordFromStdin(std::string* error);

}  // namespace talvesso
