// The control channel on Windows: a named pipe per user ("\\.\pipe\<base>-<user SID>") whose
// security descriptor admits this user alone, local clients only; each client's process token
// is checked again on connect. One client at a time: one request line, one answer line.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/local_control.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace {

constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
// Time a client has to send its request, and to take the answer before the pipe is reused.
constexpr DWORD kClientMillis = 10000;

struct THandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using TOwnedHandle = std::unique_ptr<void, THandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::string TokenUserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  TOwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::string buffer(size, '\0');
  if (!GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

const std::string& ThisUser() {
  static const std::string user = TokenUserOf(GetCurrentProcess());
  return user;
}

std::string ThisUserSidText() {
  const std::string& user = ThisUser();
  if (user.empty()) return {};
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(const_cast<char*>(user.data()), &text)) return {};
  std::string result(text);
  LocalFree(text);
  return result;
}

bool ProcessIsThisUser(ULONG processId) {
  if (processId == 0) return false;
  TOwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  const std::string user = TokenUserOf(process.get());
  return !user.empty() && user == ThisUser();
}

// Waits for an overlapped operation on `handle` up to `millis`, or until `stop` is set; a
// pending operation is cancelled. The number of bytes it moved, or -1.
long long Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD millis, HANDLE stop) {
  DWORD moved = 0;
  if (started) return GetOverlappedResult(handle, &overlapped, &moved, FALSE) ? static_cast<long long>(moved) : -1LL;
  if (GetLastError() != ERROR_IO_PENDING) return -1;
  HANDLE events[2] = {overlapped.hEvent, stop};
  const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, millis);
  if (woke != WAIT_OBJECT_0) {
    CancelIoEx(handle, &overlapped);
    GetOverlappedResult(handle, &overlapped, &moved, TRUE);
    return -1;
  }
  return GetOverlappedResult(handle, &overlapped, &moved, FALSE) ? static_cast<long long>(moved) : -1LL;
}

struct TOverlapped : OVERLAPPED {
  TOverlapped() : OVERLAPPED{} { hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~TOverlapped() { CloseHandle(hEvent); }
  TOverlapped(const TOverlapped&) = delete;
  TOverlapped& operator=(const TOverlapped&) = delete;
};

bool WriteAll(HANDLE pipe, const std::string& text, DWORD millis, HANDLE stop) {
  for (size_t sent = 0; sent < text.size();) {
    TOverlapped overlapped;
    const BOOL started = WriteFile(pipe, text.data() + sent, static_cast<DWORD>(text.size() - sent),
                                   nullptr, &overlapped);
    const long long n = Finish(pipe, overlapped, started, millis, stop);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

enum class TRead { Line, TooLong, Failed };

// Reads up to the first line end, at most `limit` bytes, within `millis`.
TRead ReadLine(HANDLE pipe, size_t limit, DWORD millis, HANDLE stop, std::string* line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  std::string data;
  char chunk[4096];
  for (;;) {
    const size_t end = data.find('\n');
    if (end != std::string::npos) {
      if (end > limit) return TRead::TooLong;
      *line = data.substr(0, end);
      return TRead::Line;
    }
    if (data.size() > limit) return TRead::TooLong;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return TRead::Failed;
    TOverlapped overlapped;
    const BOOL started = ReadFile(pipe, chunk, sizeof(chunk), nullptr, &overlapped);
    long long n = Finish(pipe, overlapped, started, static_cast<DWORD>(left.count()), stop);
    if (n <= 0) return TRead::Failed;
    data.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

std::string LocalChannelName(const std::string& base) {
  const std::string sid = ThisUserSidText();
  return std::string(kPipePrefix) + base + "-" + (sid.empty() ? "unknown" : sid);
}

// The Windows channel is the pipe below: it has no socket folder and no socket peer to check.
bool MakePrivateFolder(const std::string&, std::string* error) {
  if (error) *error = "a named pipe has no folder";
  return false;
}

bool PeerIsThisUser(TSocketHandle) { return false; }

std::optional<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                          int timeoutSeconds) {
  const std::wstring name = Utf8ToWide(path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  auto millisLeft = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(left.count() > 0 ? left.count() : 0);
  };
  TOwnedHandle pipe;
  for (;;) {
    pipe.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr));
    if (pipe.get() != INVALID_HANDLE_VALUE) break;
    const DWORD failure = GetLastError();
    // Busy: another client is being served; ours comes in turn.
    if (failure != ERROR_PIPE_BUSY || millisLeft() == 0) {
      pipe.release();
      return failure == ERROR_PIPE_BUSY ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    WaitNamedPipeW(name.c_str(), std::min<DWORD>(millisLeft(), 500));
  }
  // A pipe of that name made by someone else is not our agent.
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !ProcessIsThisUser(server))
    return std::string();
  if (!WriteAll(pipe.get(), line, millisLeft(), nullptr)) return std::string();
  std::string answer;
  if (ReadLine(pipe.get(), 16 << 20, millisLeft(), nullptr, &answer) != TRead::Line)
    return std::string();
  return answer;
}

struct TLocalChannelServer::TState {
  TOwnedHandle Pipe;
  TOwnedHandle Stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread Thread;
};

TLocalChannelServer::TLocalChannelServer(TServe serve, std::string refusal, std::string tooLong,
                                         size_t maxRequestBytes)
    : Serve_(std::move(serve)),
      Refusal_(std::move(refusal)),
      TooLong_(std::move(tooLong)),
      MaxRequestBytes_(maxRequestBytes) {}

TLocalChannelServer::~TLocalChannelServer() { Close(); }

bool TLocalChannelServer::Listen(const std::string& name, std::string* error) {
  const std::string sid = ThisUserSidText();
  if (sid.empty()) {
    if (error) *error = "the user of this process is unknown";
    return false;
  }
  // Full access for this user alone; nothing inherited.
  const std::wstring sddl = L"D:P(A;;GA;;;" + Utf8ToWide(sid) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    if (error) *error = "no security descriptor for " + sid;
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  // The first instance: a pipe of this name already there belongs to another run or to
  // someone squatting it, and is not taken over.
  HANDLE pipe = CreateNamedPipeW(
      Utf8ToWide(name).c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024,
      64 * 1024, 0, &attributes);
  const DWORD failure = GetLastError();
  LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    if (error) *error = name + ": cannot create the pipe (error " + std::to_string(failure) + ")";
    return false;
  }
  State_ = std::make_unique<TState>();
  State_->Pipe.reset(pipe);
  State_->Thread = std::thread([this] { Run(); });
  return true;
}

void TLocalChannelServer::Close() {
  if (!State_) return;
  Stopping_ = true;
  SetEvent(State_->Stop.get());
  if (State_->Thread.joinable()) State_->Thread.join();
  State_.reset();
}

void TLocalChannelServer::Run() {
  HANDLE pipe = State_->Pipe.get();
  HANDLE stop = State_->Stop.get();
  while (!Stopping_) {
    TOverlapped overlapped;
    const BOOL started = ConnectNamedPipe(pipe, &overlapped);
    bool connected = started || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected) connected = Finish(pipe, overlapped, FALSE, INFINITE, stop) >= 0;
    if (Stopping_) break;
    if (!connected) {
      // A client that left before it was taken; a pause keeps a failing pipe from spinning.
      DisconnectNamedPipe(pipe);
      WaitForSingleObject(stop, 50);
      continue;
    }
    ULONG client = 0;
    std::string request;
    bool answered = false;
    if (!GetNamedPipeClientProcessId(pipe, &client) || !ProcessIsThisUser(client)) {
      answered = WriteAll(pipe, Refusal_ + "\n", kClientMillis, stop);
    } else {
      switch (ReadLine(pipe, MaxRequestBytes_, kClientMillis, stop, &request)) {
        case TRead::TooLong:
          answered = WriteAll(pipe, TooLong_ + "\n", kClientMillis, stop);
          break;
        case TRead::Line:
          if (auto answer = Serve_(request, Stopping_))
            answered = WriteAll(pipe, *answer + "\n", kClientMillis, stop);
          break;
        case TRead::Failed:
          break;
      }
    }
    // A disconnect drops what the client has not read yet: once answered, the client's own
    // close (its read ends) tells that it has the answer.
    char rest[512];
    while (answered && !Stopping_) {
      TOverlapped drain;
      const BOOL read = ReadFile(pipe, rest, sizeof(rest), nullptr, &drain);
      if (Finish(pipe, drain, read, kClientMillis, stop) <= 0) break;
    }
    DisconnectNamedPipe(pipe);
  }
}

}  // namespace talvesso::platform
