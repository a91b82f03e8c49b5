// The agent started with the member's Windows session: the command line stored for it, and
// how one argument is written so that Windows reads it back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace talvesso {

// The name the command line is stored under.
inline constexpr const char* kAutostartName = "Talvesso";

// `argument` quoted for a Windows command line, as the C runtime and CommandLineToArgvW split
// it: backslashes are literal except before a quote, where they are doubled, and a quote is
// escaped with one.
std::string QuoteWindowsArgument(std::string_view argument);

// "<exe>" --tray --folder "<folder>"; a trailing separator of the folder (a root's aside) is
// dropped.
std::string AutostartCommandLine(const std::string& executable, const std::string& folder);

}  // namespace talvesso
