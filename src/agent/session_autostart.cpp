#include "agent/session_autostart.h"

namespace talvesso {

std::string QuoteWindowsArgument(std::string_view argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Before the closing quote every backslash is doubled, or the last would escape it.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string AutostartCommandLine(const std::string& executable, const std::string& folder) {
  std::string dir = folder;
  const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  // "C:\" and "/" stay as they are.
  while (dir.size() > 1 && isSeparator(dir.back()) && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  return QuoteWindowsArgument(executable) + " --tray --folder " + QuoteWindowsArgument(dir);
}

}  // namespace talvesso
