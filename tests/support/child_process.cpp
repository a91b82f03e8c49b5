/*
 * Runs a program as a child process for tests, with its standard output on a pipe that the parent
 * reads line by line. Start forks and execs, and a second close-on-exec pipe tells it whether exec
 * worked. ReadLine buffers output until a newline or the timeout. WaitExit and Stop reap the child
 * and set Pid_ to -1, and the destructor calls Stop, so a started child is ended and its pipe
 * closed.
 */
#include "support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace talvesso::test {

// TALVESSO_BIN_DIR comes from the build, and the name is joined after a slash.
std::string BinPath(const std::string& name) { return std::string(TALVESSO_BIN_DIR) + "/" + name; }

TChildProcess::~TChildProcess() { Stop(); }

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  // O_CLOEXEC keeps these ends out of the executed program; the dup2 below gives the child its
  // stdout as a copy without that flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // Closed by a successful exec; a failed one writes its errno here.
  int execFds[2];
  if (pipe2(execFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The parent's pid is taken before fork so the child can tell whether the parent died before the
  // death signal was set.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The child goes when the test process goes, even
    // when a test crashes: a stand-in left running would keep the test's output open and make
    // the test runner wait for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent exited between fork and prctl, the death signal would never come, so the child
    // leaves at once.
    if (getppid() != parent) _exit(127);
    dup2(pipeFds[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    int error = errno;
    (void)!write(execFds[1], &error, sizeof error);
    _exit(127);
  }
  // The parent closes its write ends so that the read below sees end of file as soon as a
  // successful exec closes the child's copy.
  close(pipeFds[1]);
  close(execFds[1]);
  int execError = 0;
  // read gives 0 after a successful exec and gives the child's errno after a failed one; the errno
  // is not passed on. A failed child has already called _exit, so it is reaped here.
  bool execFailed = pid > 0 && read(execFds[0], &execError, sizeof execError) > 0;
  close(execFds[0]);
  if (pid < 0 || execFailed) {
    if (execFailed) waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    return false;
  }
  Pid_ = pid;
  Stdout_ = pipeFds[0];
  return true;
}

std::string TChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A line already in the buffer is returned at once without polling, with its newline removed.
    auto eol = Pending_.find('\n');
    if (eol != std::string::npos) {
      std::string line = Pending_.substr(0, eol);
      Pending_.erase(0, eol + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Timeout, a closed pipe, a failed poll and end of file all return an empty string, the same
    // as an empty line.
    if (Stdout_ < 0 || left.count() <= 0) return {};
    pollfd pfd{Stdout_, POLLIN, 0};
    // poll is given only the time left, so several partial reads together stay within the one
    // timeout.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[4096];
    ssize_t n = read(Stdout_, buf, sizeof buf);
    if (n <= 0) return {};
    Pending_.append(buf, static_cast<size_t>(n));
  }
}

bool TChildProcess::Signal(int signal) { return Pid_ > 0 && kill(Pid_, signal) == 0; }

std::optional<int> TChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Pid_ > 0) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. The value returned is the raw
    // wait status, to be read with the W* macros.
    if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
      Pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void TChildProcess::Stop() {
  if (Pid_ > 0) {
    kill(Pid_, SIGTERM);
    // Up to 200 checks 10 ms apart, about two seconds, before SIGKILL.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(Pid_, nullptr, WNOHANG) == Pid_) {
        Pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      // The blocking wait after SIGKILL reaps the child, so no zombie is left.
      waitpid(Pid_, nullptr, 0);
      Pid_ = -1;
    }
  }
  if (Stdout_ >= 0) {
    close(Stdout_);
    Stdout_ = -1;
  }
}

}  // namespace talvesso::test
