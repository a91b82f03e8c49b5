// A secret typed at the terminal: the characters are not shown while they are typed.
#pragma once

#include <optional>
#include <string>

namespace talvesso::platform {

// Writes `prompt` to the terminal and reads one line without echo. Nothing when there is no
// terminal or nothing was typed (`error` says which).
std::optional<std::string> ReadHiddenLine(const std::string& prompt, std::string* error);

}  // namespace talvesso::platform
