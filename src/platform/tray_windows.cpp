/*
 * Runs the notification-area icon on a thread of its own. Start launches that thread, which makes
 * a hidden window, shows the icon and reports through a promise before it enters its message loop.
 * The window procedure reaches the shared TImpl through the window's user data. Clicks open a menu
 * built from a copy of the entries that SetMenu stores under the mutex. Menu choices, the
 * session's end and icon retries all run on that thread. The destructor posts a close message;
 * this destroys the window, removes the icon and ends the loop, and then the thread is joined.
 */
#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;  // the icon's clicks
constexpr UINT kCloseMessage = WM_APP + 2;  // the owner goes
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
// After a failed add, the icon is tried again every two seconds until it is shown.
constexpr UINT kRetryMs = 2000;
constexpr wchar_t kWindowClass[] = L"TalvessoAgentTray";

}  // namespace

// Shared by the owner and the icon's thread. Hint and the callbacks are set before the thread
// starts, Entries is guarded by Mutex, and Shown is atomic because Shown() may read it from any
// thread.
struct TTrayIcon::TImpl {
  std::thread Thread;
  HWND Window = nullptr;
  UINT TaskbarCreated = 0;
  std::wstring Hint;
  std::function<void(int)> Chosen;
  std::function<void()> SessionEnds;
  std::mutex Mutex;
  std::vector<TTrayEntry> Entries;
  std::atomic<bool> Shown{false};

  // A start with the session may come before the taskbar: the icon is tried again until the
  // notification area takes it.
  void Show() {
    // SetTimer with the same id replaces the running timer, so there is one retry timer at most.
    Shown = AddIcon();
    if (Shown) {
      KillTimer(Window, kRetryTimer);
    } else {
      SetTimer(Window, kRetryTimer, kRetryMs, nullptr);
    }
  }

  bool AddIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = Window;
    data.uID = kIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // the system's application icon
    // Cut to the size of the tip buffer, and it keeps its terminating null.
    lstrcpynW(data.szTip, Hint.c_str(), static_cast<int>(std::size(data.szTip)));
    return Shell_NotifyIconW(NIM_ADD, &data);
  }

  void RemoveIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = Window;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }

  void ShowMenu() {
    std::vector<TTrayEntry> entries;
    {
      std::lock_guard lock(Mutex);
      // Copied under the lock, so SetMenu can replace the entries while the menu is open.
      entries = Entries;
    }
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const TTrayEntry& entry : entries) {
      if (entry.Label.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenuW(menu, MF_STRING | (entry.Enabled ? 0u : MF_GRAYED),
                    static_cast<UINT_PTR>(entry.Id), Utf8ToWide(entry.Label).c_str());
      }
    }
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would stay open after a click elsewhere.
    SetForegroundWindow(Window);
    const int id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x,
                                  at.y, 0, Window, nullptr);
    // The empty message posted after the menu closes lets the next click on the icon open it as
    // usual.
    PostMessageW(Window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    // With TPM_RETURNCMD, 0 means nothing was chosen, so an entry whose Id is 0 or below is never
    // reported.
    if (id > 0 && Chosen) Chosen(id);
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the TImpl handed to CreateWindowExW and stores it. Messages that come
    // earlier find no pointer and go to the default handling.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == kIconMessage) {
      // No icon version is set, so the low word of lParam is the mouse or menu message itself.
      const UINT event = LOWORD(lParam);
      if (event == WM_LBUTTONUP || event == WM_RBUTTONUP || event == WM_CONTEXTMENU)
        self->ShowMenu();
      return 0;
    }
    // Explorer started again: its notification area is new and empty.
    if (self->TaskbarCreated != 0 && message == self->TaskbarCreated) {
      self->Show();
      return 0;
    }
    switch (message) {
      case WM_TIMER:
        if (wParam == kRetryTimer && !self->Shown) self->Show();
        return 0;
      case WM_QUERYENDSESSION:
        // The end of the session is never vetoed.
        return TRUE;
      case WM_ENDSESSION:
        // The process ends when this returns: the agent ends in order first.
        if (wParam && self->SessionEnds) self->SessionEnds();
        return 0;
      case kCloseMessage:
        // The window is destroyed on its own thread, which brings WM_DESTROY below.
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        KillTimer(window, kRetryTimer);
        // The icon is removed only if it was added; the quit message then ends Run's loop.
        if (self->Shown) self->RemoveIcon();
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void Run(std::promise<std::string>& started) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    // A hidden top-level window, not a message-only one: only top-level windows hear of the
    // session's end and of a restarted taskbar.
    SetLastError(0);
    // `this` goes in as the creation parameter that Procedure stores at WM_NCCREATE.
    Window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             instance, this);
    if (!Window) {
      started.set_value("the icon's window cannot be made (error " +
                        std::to_string(GetLastError()) + ")");
      return;
    }
    TaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    Show();
    // Start returns only now; the loop runs until WM_DESTROY posts the quit.
    started.set_value({});
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Cleared once the loop is over, so a destructor that finds it null posts nothing.
    Window = nullptr;
  }
};

TTrayIcon::TTrayIcon() : Impl_(std::make_unique<TImpl>()) {}

TTrayIcon::~TTrayIcon() {
  // The thread was never started, or Start has already joined it after a failure.
  if (!Impl_->Thread.joinable()) return;
  if (Impl_->Window) PostMessageW(Impl_->Window, kCloseMessage, 0, 0);
  Impl_->Thread.join();
}

bool TTrayIcon::Start(const std::string& hint, std::function<void(int)> chosen,
                      std::function<void()> sessionEnds, std::string* error) {
  Impl_->Hint = Utf8ToWide(hint);
  Impl_->Chosen = std::move(chosen);
  Impl_->SessionEnds = std::move(sessionEnds);
  std::promise<std::string> started;
  std::future<std::string> result = started.get_future();
  Impl_->Thread = std::thread([this, &started] { Impl_->Run(started); });
  // Start blocks here until Run reports; an empty string means the window exists and the icon was
  // tried.
  const std::string failure = result.get();
  if (failure.empty()) return true;
  // On failure Run has already returned, so this join ends at once.
  Impl_->Thread.join();
  if (error) *error = failure;
  return false;
}

bool TTrayIcon::Shown() const { return Impl_->Shown; }

void TTrayIcon::SetMenu(std::vector<TTrayEntry> entries) {
  std::lock_guard lock(Impl_->Mutex);
  Impl_->Entries = std::move(entries);
}

bool OpenInBrowser(const std::string& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success, and an error code of 32 or below otherwise.
  return result > 32;
}

}  // namespace talvesso::platform
