// A secret typed at the terminal: the characters are not shown while they are typed.
#pragma once

#include <optional>
#include <string>

namespace talvesso::platform {

// Writes `prompt` to the terminal and reads one line without echo. Nothing when there is no
// terminal or nothing was typed (`error` says which).
std::optional<std::string> ReadHiddenLine(const std::string& prompt, std::string* error);

// Windows: lets go of a console window made for this process alone (a start from the
// session's Run list or a double click), so that none stays open; a console shared with the
// shell it was typed in stays. true when one was let go. Linux: nothing, false.
bool ReleaseOwnConsole();

}  // namespace talvesso::platform
