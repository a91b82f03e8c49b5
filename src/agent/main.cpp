// The headless agent's entry: one running copy (shared with the desktop program), the program
// folder's stored settings, the start-up with automatic login and sharing, and the end on
// SIGTERM or SIGINT, all on one Asio loop. Every notice goes to stderr as one line.
#include <asio/io_context.hpp>
#include <cstring>
#include <string>

#include "agent/agent_program.h"
#include "agent/exit_deadline.h"
#include "agent/log_prompts.h"
#include "platform/signals.h"

namespace {

constexpr const char* kUsage =
    "usage: talvesso-agent [--folder DIR]\n"
    "Shares the member's folders without a display, with the settings stored in the program\n"
    "folder (as the desktop program keeps them; DIR instead when given). Logs to stderr.\n"
    "Ends on SIGTERM or SIGINT.\n";

}  // namespace

int main(int argc, char* argv[]) {
  talvesso::TAgentOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--folder" && i + 1 < argc) {
      options.ProgramFolder = argv[++i];
    } else if (arg.rfind("--folder=", 0) == 0) {
      options.ProgramFolder = arg.substr(std::strlen("--folder="));
    } else if (arg == "--help" || arg == "-h") {
      talvesso::WriteToStderr(kUsage);
      return talvesso::kExitOk;
    } else {
      talvesso::WriteToStderr(kUsage);
      return talvesso::kExitUsage;
    }
  }
  // A peer that goes away mid-transfer must not end the process.
  talvesso::platform::IgnoreBrokenPipe();

  asio::io_context loop;
  // Taken before anything starts, so a signal during the start-up is not lost.
  talvesso::platform::TStopRequests signals(loop);
  int status = talvesso::kExitOk;
  {
    talvesso::TAgentProgram program(loop, &talvesso::WriteToStderr);
    status = program.Start(options);
    if (status != talvesso::kExitOk) return status;

    program.OnStartupEnded = [&](int startupStatus) {
      if (startupStatus == talvesso::kExitOk) return;
      // Ended like a stop, so that nothing half-started stays behind; the service manager
      // starts the agent again later, unless the stored login itself was refused.
      status = startupStatus;
      program.Log().Log(startupStatus == talvesso::kExitLoginRefused
                            ? "the agent ends until the login is stored anew"
                            : "the agent ends so that it is started again later");
      program.EndForSystem([&loop] { loop.stop(); });
    };
    signals.AsyncWait([&](const std::string& name) {
      program.Log().Log("signal " + name + ": sharing ends");
      talvesso::ArmExitDeadline();
      status = talvesso::kExitOk;
      program.EndForSystem([&loop, &program] {
        program.Log().Log("ended");
        loop.stop();
      });
    });
    loop.run();
  }
  return status;
}
