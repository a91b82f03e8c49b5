// Other programs and the process's own standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvesso::platform {

// Starts the program at `path` detached from this one, with no parameters and its folder as
// working folder. Linux: marks it executable and starts it in a session of its own (no
// descriptor of this program leaks into it). Windows: opens it through the shell. true when
// the start was attempted; false only when there is no such file.
bool StartDetached(const std::string& path);

// Writes all of `text` to the standard error stream, unbuffered (one write where it can).
void WriteStandardError(std::string_view text);

// The program's arguments in UTF-8. Windows hands `argv` over in the ANSI code page, which
// turns every character that page lacks into '?' (Korean names on a Western system): there
// they are read from the wide command line instead.
std::vector<std::string> ProgramArgumentsUtf8(int argc, char* argv[]);

// The console shows the program's UTF-8 output as UTF-8 until the program ends (Windows; the
// console's code page is put back at exit). Nothing elsewhere.
void ShowUtf8OnConsole();

}  // namespace talvesso::platform
