/*
 * Reads one line from the controlling terminal with echo off, and puts the saved terminal settings
 * back before returning. There is no console to release here.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace talvesso::platform {

std::optional<std::string> ReadHiddenLine(const std::string& prompt, std::string* error) {
  // The controlling terminal, not standard input, so a piped input is never taken as the secret.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    if (error) *error = "no terminal";
    return std::nullopt;
  }
  termios saved{};
  const bool terminal = ::tcgetattr(tty, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The newline is still echoed, so the cursor moves on after the hidden line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  bool ended = false;
  while (true) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n <= 0) {
      // End of input or a read error keeps what was typed so far; only an empty line counts as
      // nothing typed.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (terminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  if (ended) {
    if (error) *error = "nothing typed";
    return std::nullopt;
  }
  return line;
}

bool ReleaseOwnConsole() { return false; }

}  // namespace talvesso::platform
