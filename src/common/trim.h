// Blanks at the ends of what a member typed or a file holds.
#pragma once

#include <string>

namespace talvesso {

// Blanks, control characters and line breaks at both ends removed.
std::string TrimBlanks(const std::string& text);

}  // namespace talvesso
