// The member-facing prompts with real windows: the notice popup and message boxes.
#pragma once

#include <functional>

#include "app/prompts.h"

namespace talvesso {

class TNoticePopup;

class TWidgetPrompts : public TPrompts {
 public:
  // `popupCloseSeconds` is read at every notice, so a settings change applies to the next one.
  // Before the popup exists (`notice` null) only the message boxes can be used.
  TWidgetPrompts(TNoticePopup* notice, std::function<int()> popupCloseSeconds);

  void ShowNotice(const std::string& title, const std::string& line1,
                  const std::string& line2) override;
  // Window-modal boxes opened with open(): no nested event loop.
  void ShowMessage(TMessageKind kind, const std::string& caption, const std::string& text) override;
  void ShowMessage(TMessageKind kind, const std::string& caption, const std::string& text,
                   std::function<void()> closed) override;
  void Ask(TMessageKind kind, const std::string& caption, const std::string& text,
           std::function<void(bool)> answered) override;

 private:
  TNoticePopup* Notice_;
  std::function<int()> PopupCloseSeconds_;
};

}  // namespace talvesso
