// How commands talk to the member: the self-closing notice, questions and message boxes.
// Every call returns at once; a flow that must wait for the member's answer goes on in the
// callback. The desktop layer implements it with real windows (none of them waits in a local
// event loop), the agent with log lines; tests hand in a scripted fake, so no test waits for a
// popup. Texts are UTF-8.
#pragma once

#include <functional>
#include <string>

namespace talvesso {

inline constexpr const char* kNoticeInfo = "안 내";
inline constexpr const char* kNoticeError = "에 러";
inline constexpr const char* kNoticeWarning = "경 고";

enum class TMessageKind { Information, Warning, Error };

class TPrompts {
 public:
  virtual ~TPrompts() = default;
  // The notice popup: title and two lines, closes by itself after PopupClose seconds. A notice
  // that comes while another is shown follows it.
  virtual void ShowNotice(const std::string& title, const std::string& line1,
                          const std::string& line2) = 0;
  // A message box with one button; nothing waits for it to close.
  virtual void ShowMessage(TMessageKind kind, const std::string& caption,
                           const std::string& text) = 0;

  // A message box whose flow goes on in `closed` (on the loop) once the member closed it.
  virtual void ShowMessage(TMessageKind kind, const std::string& caption, const std::string& text,
                           std::function<void()> closed) = 0;
  // A Yes/No question; `answered` gets true for Yes (on the loop).
  virtual void Ask(TMessageKind kind, const std::string& caption, const std::string& text,
                   std::function<void(bool)> answered) = 0;
};

}  // namespace talvesso
