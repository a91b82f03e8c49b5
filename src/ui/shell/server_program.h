// The program's object graph: the single-instance guard, the program's place, the settings,
// the local databases, the folder list, the sharing session, the registry values and every
// window, created once in a fixed order and kept for the whole run.
// main() owns one; tests build their own with a scripted TPrompts.
#pragma once

#include <QString>

class QCoreApplication;
#include <functional>
#include <optional>
#include <memory>

#include "common/install_kind.h"
#include "app/sharing_session.h"
#include "store/local_databases.h"
#include "store/server_config.h"
#include "store/share_folder.h"
#include "ui/common/program_place.h"
#include "ui/shell/shell_texts.h"

namespace talvesso {

class TPrompts;
class TWidgetPrompts;
namespace platform {
class TSingleInstanceLock;
}
class TSharedHttpClient;
class TNoticePopup;
class TCharacterPicker;
class TFolderDialog;
class TFolderUpdateWindow;
class TDesktopFolderUpdate;
class TFolderUpdateFlow;
class TQtClock;
class TSettingsDialog;
class TSettingsEditor;
class TFolderRegistry;
class TQtRegistryValues;
class TSettingsRow;
class TQtLoginDialog;
class TShareFolderPanel;
class TMainWindow;
class TServiceApi;
class TFileServer;
class TNetworkCheck;
class TTransferFeed;
class TTransferListModel;
class TTransferPanel;
class TSharingControl;
class TMainSharingView;


struct TStartOptions {
  QString ProgramFolder;  // empty: ResolveProgramFolder()
  QString LockFolder;     // empty: the user's runtime folder
  // empty: told by where the executable lies
  std::optional<TInstallKind> InstallKind;
  // Runs when the member has closed the box that tells a second copy it cannot start.
  std::function<void()> SecondCopyTold;
};

class TServerProgram {
 public:
  // `prompts` replaces the notice popup and the message boxes (tests); null: real windows.
  explicit TServerProgram(TPrompts* prompts = nullptr);
  ~TServerProgram();
  TServerProgram(const TServerProgram&) = delete;
  TServerProgram& operator=(const TServerProgram&) = delete;

  // Takes the single-instance lock (a second copy is told and false comes back, no window is
  // created), fixes the program folder and the backend address, writes the registry values
  // and creates the windows. The caller shows MainWindow() and runs the event loop.
  bool Start(const TStartOptions& options = {});

  // The system ends the program (signal, session logout): see TSharingEnd.
  // Runs once; `ended` is where the caller leaves the event loop.
  void EndForSystem(std::function<void()> ended);

  // The pieces the windows and the flows share; each gets only those it uses.
  TProgramPlace& Place() { return Place_; }
  TSettings& Settings() { return Settings_; }
  TLocalDatabases& Databases() { return Databases_; }
  TFolderList& FolderList() { return FolderList_; }  // as last loaded (UI thread only)
  // Every edit of the settings and of the shared folders goes through these.
  TSettingsEditor& Editor() { return *Editor_; }
  TFolderRegistry& FolderRegistry() { return *FolderRegistry_; }
  TSharingSession& Session() { return Session_; }
  TPrompts& Prompts() { return *Prompts_; }
  TMainWindow& MainWindow() { return *MainWindow_; }
  TNoticePopup& NoticePopup() { return *NoticePopup_; }
  TQtLoginDialog& LoginDialog() { return *Login_; }
  TSettingsDialog& SettingsDialog() { return *SettingsDialog_; }
  TCharacterPicker& CharacterPicker() { return *CharacterPicker_; }
  TFolderDialog& FolderDialog() { return *FolderDialog_; }
  TFolderUpdateWindow& FolderUpdateWindow() { return *FolderUpdateWindow_; }
  TFolderUpdateFlow& FolderUpdate();
  TShareFolderPanel& SharePanel() { return *SharePanel_; }
  TFileServer& FileServer() { return *FileServer_; }
  TNetworkCheck& NetworkCheck() { return *NetCheck_; }
  TTransferFeed& TransferFeed() { return *TransferFeed_; }
  TTransferListModel& TransferModel() { return *TransferModel_; }
  TTransferPanel& TransferPanel() { return *TransferPanel_; }
  TSharingControl& Sharing() { return *Sharing_; }

 private:
  // The file server's list, its panel and the start/stop command, joined to the windows.
  void WireSharing();

  TPrompts* Prompts_ = nullptr;
  std::unique_ptr<TWidgetPrompts> WidgetPrompts_;
  std::unique_ptr<platform::TSingleInstanceLock> Lock_;
  TProgramPlace Place_;
  TSettings Settings_;         // the settings record
  TLocalDatabases Databases_;  // "share.dat" and "fshare.dat"
  TFolderList FolderList_;     // the registered folders as last loaded
  TSharingSession Session_;
  std::unique_ptr<TQtRegistryValues> RegistryValues_;
  std::unique_ptr<TSettingsRow> SettingsRow_;
  std::unique_ptr<TSettingsEditor> Editor_;
  std::unique_ptr<TFolderRegistry> FolderRegistry_;
  std::unique_ptr<TSharedHttpClient> HttpClient_;
  std::unique_ptr<TQtClock> Clock_;  // the flows' clock
  // The file server and what feeds its list; they outlive the main window.
  std::unique_ptr<TServiceApi> DownloadApi_;
  std::unique_ptr<TTransferFeed> TransferFeed_;
  std::unique_ptr<TFileServer> FileServer_;
  std::unique_ptr<TNetworkCheck> NetCheck_;
  std::unique_ptr<TTransferListModel> TransferModel_;
  std::unique_ptr<TNoticePopup> NoticePopup_;
  std::unique_ptr<TCharacterPicker> CharacterPicker_;
  std::unique_ptr<TFolderDialog> FolderDialog_;
  std::unique_ptr<TFolderUpdateWindow> FolderUpdateWindow_;
  std::unique_ptr<TDesktopFolderUpdate> FolderUpdate_;
  std::unique_ptr<TSettingsDialog> SettingsDialog_;
  std::unique_ptr<TQtLoginDialog> Login_;
  TShareFolderPanel* SharePanel_ = nullptr;  // owned by the main window's panel
  std::unique_ptr<TMainWindow> MainWindow_;
  TTransferPanel* TransferPanel_ = nullptr;  // owned by the main window's panel
  std::unique_ptr<TMainSharingView> SharingView_;
  std::unique_ptr<TSharingControl> Sharing_;
  bool EndingForSystem_ = false;
};

// Qt ends an application when its last visible window closes; with the main window hidden in
// the tray a notice or a dialog would be that window. The program ends only when the main
// window's close rules let it close.
void KeepRunningUntilProgramEnds(QCoreApplication& app, TServerProgram& program);

}  // namespace talvesso
