// The real agent on Windows ends in order when the system asks: the console's close, logoff
// and shutdown events (played in the agent's process as the system plays them, by a thread of
// its own running the console's routine) and, with the icon, the session's end sent to the
// icon's window. The system ends the process as soon as that thread or message returns, so
// the agent's end must be done, and logged, by then.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace talvesso {
namespace {

using namespace std::chrono_literals;

std::filesystem::path AgentExecutable() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"talvesso-agent.exe";
}

// The agent, its log (stdout and stderr) in a file, on a program folder of its own whose
// backend address is a closed loopback port.
class TRunningAgent {
 public:
  TRunningAgent(const std::wstring& extraArguments) {
    Folder.WriteFile("svr_addr.cfg", "http://127.0.0.1:9/");
    Log = Folder.Path() / "agent.log";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    LogHandle = CreateFileW(Log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = LogHandle;
    startup.hStdError = LogHandle;
    std::wstring line = L"\"" + AgentExecutable().wstring() + L"\" --folder \"" +
                        Folder.Path().wstring() + L"\" " + extraArguments;
    Started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &Process);
  }
  ~TRunningAgent() {
    if (Started) {
      if (WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(Process.hProcess, 99);
      WaitForSingleObject(Process.hProcess, 5000);
      CloseHandle(Process.hThread);
      CloseHandle(Process.hProcess);
    }
    CloseHandle(LogHandle);
  }
  std::string Text() const { return test::ReadWholeFile(Log); }
  bool Says(const std::string& words) const { return Text().find(words) != std::string::npos; }
  // The agent's end status, or -1 while it runs.
  int ExitStatus(std::chrono::milliseconds wait) {
    if (WaitForSingleObject(Process.hProcess, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(Process.hProcess, &code);
    return static_cast<int>(code);
  }

  test::TTempDir Folder;
  std::filesystem::path Log;
  HANDLE LogHandle = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION Process{};
  bool Started = false;
};

TEST(AgentSystemEndWindows, ConsoleEventsEndTheAgentBeforeTheSystemWould) {
  ASSERT_TRUE(std::filesystem::exists(AgentExecutable())) << AgentExecutable();
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (!routine) GTEST_SKIP() << "kernel32 exports no CtrlRoutine here";
  const struct {
    DWORD Event;
    const char* Name;
  } events[] = {{CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT"},
                {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT"},
                {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT"}};
  for (const auto& e : events) {
    SCOPED_TRACE(e.Name);
    TRunningAgent agent(L"");
    ASSERT_TRUE(agent.Started) << GetLastError();
    ASSERT_TRUE(test::WaitFor([&] { return agent.Says("page on port"); }, 30s)) << agent.Text();
    // kernel32 lies at the same address in every process of the session.
    HANDLE thread = CreateRemoteThread(agent.Process.hProcess, nullptr, 0, routine,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(e.Event)),
                                       0, nullptr);
    ASSERT_NE(thread, nullptr) << GetLastError();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    const auto held = std::chrono::steady_clock::now() - start;
    CloseHandle(thread);
    // Released by the end itself, well before the 4 s bound of the hold.
    EXPECT_LT(held, 3s);
    // What the system would cut off after this point was done before it.
    const std::string log = agent.Text();
    EXPECT_NE(log.find(std::string("signal ") + e.Name + ": sharing ends"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\nended"), std::string::npos) << log;
    EXPECT_EQ(agent.ExitStatus(10s), 0) << agent.Text();
  }
}

TEST(AgentSystemEndWindows, SessionEndThroughTheIconEndsTheAgentFirst) {
  ASSERT_TRUE(std::filesystem::exists(AgentExecutable())) << AgentExecutable();
  TRunningAgent agent(L"--tray");
  ASSERT_TRUE(agent.Started) << GetLastError();
  ASSERT_TRUE(test::WaitFor([&] { return agent.Says("page on port"); }, 30s)) << agent.Text();
  HWND window = nullptr;
  test::WaitFor([&] { return (window = FindWindowW(L"TalvessoAgentTray", nullptr)) != nullptr; },
                10s);
  if (!window) GTEST_SKIP() << "no window for the icon here: " << agent.Text();
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  10000, &answer));
  const std::string log = agent.Text();
  EXPECT_NE(log.find("signal WM_ENDSESSION: sharing ends"), std::string::npos) << log;
  EXPECT_NE(log.find("\nended"), std::string::npos) << log;
  EXPECT_EQ(agent.ExitStatus(10s), 0) << agent.Text();
}

}  // namespace
}  // namespace talvesso
