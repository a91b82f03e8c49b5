#include "ui/fileserver/sharing_control.h"

#include <QSettings>
#include <QTimer>

#include "app/prompts.h"
#include "diagnostics/network_check.h"
#include "app/sharing_session.h"
#include "ui/common/qt_executor.h"
#include "fileserver/port_check.h"
#include "fileserver/file_server.h"
#include "portmap/sharing_port_map.h"
#include "app/settings_record.h"
#include "ui/fileserver/transfer_list_model.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/common/registry.h"

namespace talvesso {

std::string ShareClockText(int32_t seconds) {
  const int32_t h = seconds / 3600;
  const int32_t m = (seconds % 3600) / 60;
  const int32_t s = seconds % 60;
  std::string text;
  if (h > 0) text += std::to_string(h) + "시간 ";
  if (m > 0) text += std::to_string(m) + "분 ";
  return text + std::to_string(s) + "초";
}

TSharingControl::TSharingControl(TSettings& settings, TSharingSession& session,
                                 const TFolderList& folders, const std::string& baseUrl,
                                 TPrompts& prompts, TSharingView& view, TFileServer& module,
                                 TNetworkCheck& check, TFolderUpdates& folderUpdates,
                                 TTransferPanel& panel, TQtClock& clock, QObject* parent)
    : QObject(parent),
      Folders_(folders),
      Prompts_(prompts),
      View_(view),
      Panel_(panel),
      Clock_(clock),
      Backend_(baseUrl),
      Server_(module, QSettings(QSettings::NativeFormat, QSettings::UserScope, kRegistryKey)
                          .fileName()
                          .toStdString()),
      NetworkCheck_(check),
      PortMap_(std::make_unique<TSharingPortMap>(
          QSettings(QSettings::NativeFormat, QSettings::UserScope, kRegistryKey)
              .fileName()
              .toStdString())),
      RouterPortMap_(std::make_unique<TRouterPortMap>(*PortMap_)),
      Executor_(std::make_unique<TQtExecutor>()) {
  Timers_ = std::make_unique<TShareTimers>(
      TShareTimers::TServices{Clock_, *Executor_, settings, session, Backend_, Server_,
                              folderUpdates, *this});
  Timers_->OnHeartbeat = [this](int32_t bps) { emit heartbeatSent(bps); };
  tmrShare = static_cast<TQtTimer&>(Timers_->ShareTimer()).Native();
  tmrShare->setObjectName(QStringLiteral("tmrShare"));
  Chk_Timer = static_cast<TQtTimer&>(Timers_->CheckTimer()).Native();
  Chk_Timer->setObjectName(QStringLiteral("Chk_Timer"));

  Command_ = std::make_unique<TSharingCommand>(TSharingCommand::TServices{
      Clock_, *Executor_, Prompts_, settings, session, Backend_, Server_, NetworkCheck_,
      folderUpdates, *Timers_, *this, [this] {
        std::vector<std::string> roots;
        for (const TFolderRecord& folder : Folders_) {
          if (folder.Use == 1) roots.push_back(folder.Path);
        }
        return roots;
      },
      RouterPortMap_.get()});
  Command_->OnFinished = [this] { emit commandFinished(); };
  End_ = std::make_unique<TSharingEnd>(TSharingEnd::TServices{
      Clock_, *Executor_, settings, session, Backend_, Server_, *Timers_,
      RouterPortMap_.get()});
}

TSharingControl::~TSharingControl() = default;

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

void TSharingControl::TransferRowsChanged() { Panel_.RowsChanged(); }

}  // namespace talvesso
