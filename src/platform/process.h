// Other programs and the process's own standard streams.
#pragma once

#include <string>
#include <string_view>

namespace talvesso::platform {

// Starts the program at `path` detached from this one, with no parameters and its folder as
// working folder. Linux: marks it executable and starts it in a session of its own (no
// descriptor of this program leaks into it). Windows: opens it through the shell. true when
// the start was attempted; false only when there is no such file.
bool StartDetached(const std::string& path);

// Writes all of `text` to the standard error stream, unbuffered (one write where it can).
void WriteStandardError(std::string_view text);

}  // namespace talvesso::platform
