// The headless agent's entry: the command line's verbs, or the agent itself: one running copy
// (shared with the desktop program), the program folder's stored settings, the start-up with
// automatic login and sharing, the control socket, and the end on SIGTERM or SIGINT, all on
// one Asio loop. Every notice goes to stderr as one line. On Windows, with --tray, an icon in
// the notification area steers it too.
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent_program.h"
#include "agent/cli/agent_control_adapter.h"
#include "agent/cli/command_line.h"
#include "agent/cli/control_requests.h"
#include "agent/cli/control_socket.h"
#include "agent/cli/service_notify.h"
#include "agent/exit_deadline.h"
#include "agent/log_prompts.h"
#include "agent/tray_menu.h"
#include "app/registry_values.h"
#include "common/app_constants.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/tray.h"
#include "portmap/upnp_choice.h"
#ifdef TALVESSO_HAVE_WEB
#include "agent/web/web_password.h"
#include "agent/web/web_server.h"
#endif

namespace {

// The desktop program's record for installers: the program folder of the first start, and
// the build that ran last.
void WriteProgramRecord(const std::string& programFolder, talvesso::TLogPrompts& log) {
  talvesso::TIniRegistryValues registry(talvesso::RegistryFilePath("talvesso"));
  bool ok = true;
  if (!registry.Read("dir")) ok = registry.Write("dir", programFolder);
  ok = ok && registry.Write("server_ver", std::to_string(talvesso::kBuildNumber));
  // Only a record for installers; the agent works without it.
  if (!ok) log.Log("the registry values cannot be written to " + registry.File());
}

int RunAgent(const talvesso::TAgentOptions& options) {
  // A peer that goes away mid-transfer must not end the process.
  talvesso::platform::IgnoreBrokenPipe();

  asio::io_context loop;
  // Goes after the stop requests: at a session's end its thread waits for them to go.
  std::unique_ptr<talvesso::platform::TTrayIcon> tray;
  // Taken before anything starts, so a signal during the start-up is not lost.
  talvesso::platform::TStopRequests signals(loop);
  talvesso::platform::TReloadRequests reloads(loop);
  int status = talvesso::kExitOk;
  {
    talvesso::TAgentProgram program(loop, &talvesso::WriteToStderr);
    status = program.Start(options);
    if (status != talvesso::kExitOk) return status;
    WriteProgramRecord(program.ProgramFolder(), program.Log());

    talvesso::TAgentControlAdapter control(loop, program);
    talvesso::TControlExtras extras = control.Extras();
    control.OnStatusLine = [](const std::string& line) { talvesso::NotifyStatus(line); };
    talvesso::TControlServer server(
        loop, [&control, &extras](const nlohmann::json& request,
                                  std::function<void(nlohmann::json)> answer) {
          talvesso::HandleControlRequest(control, extras, request, std::move(answer));
        });
    std::string socketError;
    if (server.Listen(talvesso::ControlSocketPath(), &socketError)) {
      program.Log().Log("control socket " + talvesso::ControlSocketPath());
    } else {
      // The agent shares without it; only the verbs cannot reach it.
      program.Log().Log("no control socket: " + socketError);
    }
#ifdef TALVESSO_HAVE_WEB
    // The page, on loopback unless a password allows more.
    talvesso::TWebServer web(loop, control,
                             talvesso::WebServerOptionsFor(program.ProgramFolder(), control.Settings()));
    std::string webError;
    const bool webRunning = web.Start(&webError);
    program.Log().Log(webRunning ? "page on port " + std::to_string(web.Port())
                                 : "no page: " + webError);
    extras.WebLink = [&web, webRunning, webError](talvesso::TAgentControl::TDone done) {
      if (!webRunning) return done({false, "the page is not running: " + webError});
      done({true, web.MintOneTimeLink()});
    };
    extras.WebPassword = [folder = program.ProgramFolder()](const std::string& password,
                                                            talvesso::TAgentControl::TDone done) {
      std::string error;
      if (!talvesso::SetWebPassword(folder, password, &error)) return done({false, error});
      done({true, {}});
    };
#endif
    talvesso::NotifyReady(talvesso::ServiceStatusLine(control.Status()));

    bool pageRunning = false;
#ifdef TALVESSO_HAVE_WEB
    pageRunning = webRunning;
#endif
    asio::steady_timer trayRefresh(loop);
    std::function<void()> refresh;  // the menu follows the agent's state, each second
    if (options.Tray) {
      tray = std::make_unique<talvesso::platform::TTrayIcon>();
      refresh = [&] {
        const talvesso::TControlStatus now = control.Status();
        tray->SetMenu(talvesso::TrayMenu({.PageRunning = pageRunning, .LoggedIn = now.LoggedIn,
                                          .Sharing = now.Sharing, .Starting = now.Starting}));
        trayRefresh.expires_after(std::chrono::seconds(1));
        trayRefresh.async_wait([&](const std::error_code& error) {
          if (!error) refresh();
        });
      };
      refresh();
      // The menu's choices come on the icon's thread; they are carried out on the loop.
      auto chosen = [&](int id) {
        if (id == talvesso::kTrayEnd) {
          talvesso::platform::RequestStop("quit from the notification area", false);
          return;
        }
        asio::post(loop, [&, id] {
          auto told = [&](talvesso::TControlResult result) {
            if (!result.Ok) program.Log().Log(result.Message);
          };
          if (id == talvesso::kTrayOpenPage && extras.WebLink) {
            extras.WebLink([&](talvesso::TControlResult link) {
              if (!link.Ok) return program.Log().Log(link.Message);
              if (!talvesso::platform::OpenInBrowser(link.Message))
                program.Log().Log("no browser opened the page: " + link.Message);
            });
          } else if (id == talvesso::kTrayStartStop) {
            control.Status().Sharing ? control.StopSharing(told) : control.StartSharing(told);
          }
        });
      };
      // Logoff or shutdown without a console: the same orderly end as the console's events.
      auto sessionEnds = [] { talvesso::platform::RequestStop("WM_ENDSESSION", true); };
      std::string trayError;
      if (tray->Start(talvesso::kTrayHint, chosen, sessionEnds, &trayError)) {
        // The icon steers the agent now; a console window made for it alone would only be in
        // the way (a console it shares with a shell stays, with the log).
        talvesso::platform::ReleaseOwnConsole();
        if (!tray->Shown()) program.Log().Log("the icon waits for the notification area");
      } else {
        program.Log().Log("no icon in the notification area: " + trayError);
        trayRefresh.cancel();
        tray.reset();
      }
    }

    auto end = [&](const std::string& why) {
      program.Log().Log(why);
      trayRefresh.cancel();
      talvesso::NotifyStopping();
      server.Close();
#ifdef TALVESSO_HAVE_WEB
      web.Stop();
#endif
    };
    program.OnStartupEnded = [&](int startupStatus) {
      if (startupStatus == talvesso::kExitOk) return;
      // Ended like a stop, so that nothing half-started stays behind; the service manager
      // starts the agent again later, unless the stored login itself was refused.
      status = startupStatus;
      end(startupStatus == talvesso::kExitLoginRefused
              ? "the agent ends until the login is stored anew"
              : "the agent ends so that it is started again later");
      program.EndForSystem([&loop] { loop.stop(); });
    };
    signals.AsyncWait([&](const std::string& name) {
      end("signal " + name + ": sharing ends");
      talvesso::ArmExitDeadline();
      status = talvesso::kExitOk;
      program.EndForSystem([&loop, &program] {
        program.Log().Log("ended");
        loop.stop();
      });
    });
    reloads.OnEach([&] {
      talvesso::NotifyReloading();
      control.Reload([&](talvesso::TControlResult) {
        talvesso::NotifyReloaded(talvesso::ServiceStatusLine(control.Status()));
      });
    });
    loop.run();
  }
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Korean names and paths arrive whole whatever the system's code page, and show on its console.
  std::vector<std::string> arguments = talvesso::platform::ProgramArgumentsUtf8(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  talvesso::platform::ShowUtf8OnConsole();
  talvesso::TAgentOptions options;
  const int verb =
      talvesso::RunCommandLine(static_cast<int>(arguments.size()), pointers.data(), options);
  if (verb >= 0) return verb;
  return RunAgent(options);
}
