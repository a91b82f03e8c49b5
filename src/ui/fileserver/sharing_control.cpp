/*
 * Connects the main window to the application's sharing command and share timers. Attach turns the
 * application's heartbeat and finish callbacks into this object's signals and takes its Qt timers.
 * Presses and ticks are forwarded to the application, and the view calls the application makes
 * come back here and are passed on to TSharingView. Until Attach runs, the ticks do nothing, a
 * press only runs its callback, and the queries report zero or false.
 */
#include "ui/fileserver/sharing_control.h"

#include <QTimer>

#include "app/application.h"
#include "ui/common/qt_clock.h"

namespace talvesso {

// Hours and minutes appear only when non-zero, seconds always: 125 gives h=0, m=2, s=5, so "2분
// 5초".
std::string ShareClockText(int32_t seconds) {
  const int32_t h = seconds / 3600;
  const int32_t m = (seconds % 3600) / 60;
  const int32_t s = seconds % 60;
  std::string text;
  if (h > 0) text += std::to_string(h) + "시간 ";
  if (m > 0) text += std::to_string(m) + "분 ";
  return text + std::to_string(s) + "초";
}

TSharingControl::TSharingControl(TSharingView& view, TQtClock& clock, QObject* parent)
    : QObject(parent), View_(view), Clock_(clock) {}

// The program's application goes before its views.
TSharingControl::~TSharingControl() = default;

void TSharingControl::Attach(TApplication& app) {
  App_ = &app;
  TShareTimers& timers = app.Timers();
  timers.OnHeartbeat = [this](int32_t bps) { emit heartbeatSent(bps); };
  // The static_cast assumes the application's timers are TQtTimer objects; the object names let
  // tests and tools find the timers.
  ShareTimer = static_cast<TQtTimer&>(timers.ShareTimer()).Native();
  ShareTimer->setObjectName(QStringLiteral("tmrShare"));
  CheckTimer = static_cast<TQtTimer&>(timers.CheckTimer()).Native();
  CheckTimer->setObjectName(QStringLiteral("Chk_Timer"));
  app.Sharing().OnFinished = [this] { emit commandFinished(); };
}

void TSharingControl::PressStartStop(std::function<void()> finished) {
  if (App_) {
    App_->PressStartStop(std::move(finished));
  } else if (finished) {
    finished();
  }
}

void TSharingControl::OnShareTick() {
  if (App_) App_->Timers().OnShareTick();
}

void TSharingControl::OnIdleCheck() {
  if (App_) App_->Timers().OnIdleCheck();
}

void TSharingControl::SetClock(std::function<uint32_t()> clock) { Clock_.SetNow(std::move(clock)); }
uint32_t TSharingControl::Now() const { return Clock_.NowMs(); }

int32_t TSharingControl::ShareSeconds() const { return App_ ? App_->Timers().ShareSeconds() : 0; }
bool TSharingControl::Busy() const { return App_ && App_->StartStopRunning(); }
bool TSharingControl::Refreshing() const { return App_ && App_->Timers().Refreshing(); }

void TSharingControl::ShowShareClock(int32_t seconds) {
  View_.ShowShareClock("공유시간: " + ShareClockText(seconds));
}

void TSharingControl::ShowPoints() { View_.ShowPoints(); }

void TSharingControl::ShowTransferPanel() { View_.ShowTransferPanel(); }

void TSharingControl::UpdateSessionView() { View_.UpdateSessionView(); }

void TSharingControl::SetSharingBusy(bool busy) { View_.SetSharingBusy(busy); }

void TSharingControl::EditServerSettings(std::function<void()> closed) {
  View_.EditServerSettings(std::move(closed));
}

void TSharingControl::TransferRowsChanged() { View_.TransferRowsChanged(); }

}  // namespace talvesso
