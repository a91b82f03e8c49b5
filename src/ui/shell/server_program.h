// The desktop program: the single-instance guard, the program's place, the registry values,
// the loop's executor and clock, the prompts, every window, and the one TApplication that
// holds the settings, the databases, the folder list, the file server, the backend client and
// every flow. The windows are the application's views; they reach the flows through it.
// Created once in a fixed order and kept for the whole run. main() owns one; tests build
// their own with a scripted TPrompts.
#pragma once

#include <QString>

class QCoreApplication;
#include <functional>
#include <optional>
#include <memory>

#include "common/install_kind.h"
#include "app/folder_records.h"
#include "app/settings_record.h"
#include "ui/common/program_place.h"
#include "ui/shell/shell_texts.h"

namespace talvesso {

class TApplication;
class TPrompts;
class TWidgetPrompts;
namespace platform {
class TSingleInstanceLock;
}
class TNoticePopup;
class TCharacterPicker;
class TFolderDialog;
class TFolderUpdateWindow;
class TFolderUpdateFlow;
class TQtClock;
class TSettingsDialog;
class TSettingsEditor;
class TFolderRegistry;
class TQtRegistryValues;
class TQtLoginDialog;
class TShareFolderPanel;
class TMainWindow;
class TFileServer;
class TTransferFeed;
class TTransferListModel;
class TTransferPanel;
class TSharingControl;
class TMainSharingView;
class TDesktopSelfUpdate;
class TSharingSession;
struct TLocalDatabases;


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

  // The program's application, and the pieces of it that the windows show (valid after a
  // successful Start).
  TApplication& App() { return *App_; }
  TProgramPlace& Place() { return Place_; }
  TSettings& Settings();
  TLocalDatabases& Databases();
  const TFolderList& FolderList();  // as last loaded (UI thread only)
  // Every edit of the settings and of the shared folders goes through these.
  TSettingsEditor& Editor();
  TFolderRegistry& FolderRegistry();
  TSharingSession& Session();
  TFolderUpdateFlow& FolderUpdate();
  TFileServer& FileServer();
  TPrompts& Prompts() { return *Prompts_; }
  TMainWindow& MainWindow() { return *MainWindow_; }
  TNoticePopup& NoticePopup() { return *NoticePopup_; }
  TQtLoginDialog& LoginDialog() { return *Login_; }
  TSettingsDialog& SettingsDialog() { return *SettingsDialog_; }
  TCharacterPicker& CharacterPicker() { return *CharacterPicker_; }
  TFolderDialog& FolderDialog() { return *FolderDialog_; }
  TFolderUpdateWindow& FolderUpdateWindow() { return *FolderUpdateWindow_; }
  TShareFolderPanel& SharePanel() { return *SharePanel_; }
  TTransferFeed& TransferFeed() { return *TransferFeed_; }
  TTransferListModel& TransferModel() { return *TransferModel_; }
  TTransferPanel& TransferPanel() { return *TransferPanel_; }
  TSharingControl& Sharing() { return *Sharing_; }

 private:
  // The file server's list and its panel, joined to the windows.
  void WireTransfers();

  TPrompts* Prompts_ = nullptr;
  std::unique_ptr<TWidgetPrompts> WidgetPrompts_;
  std::unique_ptr<platform::TSingleInstanceLock> Lock_;
  TProgramPlace Place_;
  std::unique_ptr<TQtRegistryValues> RegistryValues_;
  std::unique_ptr<TQtClock> Clock_;  // the flows' clock
  // Hears the file server's rows; it outlives the application.
  std::unique_ptr<TTransferFeed> TransferFeed_;
  std::unique_ptr<TNoticePopup> NoticePopup_;
  std::unique_ptr<TCharacterPicker> CharacterPicker_;
  std::unique_ptr<TQtLoginDialog> Login_;
  std::unique_ptr<TFolderUpdateWindow> FolderUpdateWindow_;
  std::unique_ptr<TMainWindow> MainWindow_;
  std::unique_ptr<TDesktopSelfUpdate> SelfUpdateView_;
  std::unique_ptr<TMainSharingView> SharingView_;
  std::unique_ptr<TSharingControl> Sharing_;
  // The views above go after it: it stops its flows, its executor and its file server first.
  std::unique_ptr<TApplication> App_;
  std::unique_ptr<TFolderDialog> FolderDialog_;
  std::unique_ptr<TSettingsDialog> SettingsDialog_;
  TShareFolderPanel* SharePanel_ = nullptr;  // owned by the main window's panel
  std::unique_ptr<TTransferListModel> TransferModel_;
  TTransferPanel* TransferPanel_ = nullptr;  // owned by the main window's panel
  bool EndingForSystem_ = false;
};

// Qt ends an application when its last visible window closes; with the main window hidden in
// the tray a notice or a dialog would be that window. The program ends only when the main
// window's close rules let it close.
void KeepRunningUntilProgramEnds(QCoreApplication& app, TServerProgram& program);

}  // namespace talvesso
