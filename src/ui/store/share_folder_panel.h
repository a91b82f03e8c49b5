// The shared-folder panel: the list lvShareFolder, the add/change/delete commands with their
// dialog, and the folder update button.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/folder_records.h"

class QPushButton;
class QTableView;

namespace talvesso {

struct TEditResult;
class TFolderRegistry;
class TPrompts;
class TFolderDialog;
class TShareFolderModel;

class TShareFolderPanel : public QWidget {
  Q_OBJECT
 public:
  // Every change goes through `registry`, which keeps the program's folder list that the
  // sharing command and the folder update read.
  TShareFolderPanel(TFolderRegistry& registry, TPrompts& prompts, TFolderDialog& folderDialog,
                    QWidget* parent = nullptr);

  void LoadFolderList();   // reads the rows into the folder list and refreshes the list
  void ClearFolderList();  // empties the folder list and the list
  // Empties the list view only (row count 0); the folder list is kept. Shown while nobody
  // is logged in.
  void EmptyListView();
  // Shows the folder list again (after sizes were measured).
  void RefreshList();
  // A folder update measured sizes into the folder list.
  void FolderSizesMeasured();
  // Add, change and delete are enabled only while a member is logged in.
  void SetLoggedIn(bool loggedIn);

  // The commands (also run by the buttons below the list).
  void PressAddFolder();
  void PressEditFolder();
  void PressRemoveFolder();

  // The row of the current list that was last clicked, or -1. The click is remembered by the
  // folder's PNo, so after a reload the commands act on the same folder if it is still listed
  // and on nothing otherwise.
  int ClickedFolderRow() const;

  QTableView* lvShareFolder;
  QPushButton* btnAddFolder;
  QPushButton* btnModifyFolder;
  QPushButton* btnDelFolder;
  QPushButton* btnUpdateFolder;

 signals:
  // The registered folders changed (added, changed, deleted, reloaded, sizes measured).
  void foldersChanged();
  // "폴더 업데이트": the folder update command is the program's, not the panel's.
  void updateFoldersClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lvShareFolderMouseDown(const QPoint& pos);
  // Shows the registry's answer to a change: the list again and the notice, or the refusal.
  void ShowChangeResult(const TEditResult& result);
  // The folder dialog, opened without a local loop; `accepted` runs when it was accepted.
  void OpenSetupFolder(std::function<void()> accepted);
  void AddAcceptedFolder();
  void ModifyAcceptedFolder(TFolderRecord current);
  void ShowClickedRowSelected();

  TFolderRegistry& Registry_;
  TPrompts& Prompts_;
  TFolderDialog& FolderDialog_;
  TShareFolderModel* Model_;
  std::optional<int32_t> ClickedPNo_;  // none: nothing clicked
  int ClickedColumn_ = -1;
};

}  // namespace talvesso
