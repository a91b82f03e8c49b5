/*
 * Reads a password from the terminal without echo, or as one line of standard input. Trailing CR
 * and LF are stripped, so a line ending in CRLF gives the same password.
 */
#include "agent/cli/password_input.h"

#include <iostream>

#include "platform/terminal.h"

namespace talvesso {

namespace {

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> ReadPasswordFromTerminal(const std::string& prompt,
                                                    std::string* error) {
  std::string why;
  auto line = platform::ReadHiddenLine(prompt, &why);
  if (!line) {
    // Only the platform's "no terminal" reason earns the hint to use --password-stdin; any other
    // failure counts as no password typed.
    if (error)
      *error = why == "no terminal" ? "no terminal to type the password on: use --password-stdin"
                                    : "no password typed";
    return std::nullopt;
  }
  return WithoutLineEnd(*line);
}

std::optional<std::string> ReadPasswordFromStdin(std::string* error) {
  std::string line;
  if (!std::getline(std::cin, line)) {
    if (error) *error = "no password on standard input";
    return std::nullopt;
  }
  return WithoutLineEnd(line);
}

}  // namespace talvesso
