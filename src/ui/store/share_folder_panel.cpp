/*
 * Builds the shared-folder panel: a read-only, single-row-selection table over a
 * TShareFolderModel, and a button bar whose add, change and delete commands edit folders only
 * through the registry. Each command fills the shared folder dialog, opens it without a local loop
 * and continues in a one-shot handler once it is accepted. ShowChangeResult then shows the
 * registry's answer and, on success, re-reads the list and emits foldersChanged. A command acts on
 * the folder last clicked with the mouse, which a viewport event filter remembers by its PNo, so
 * after a reload it still points at the same folder.
 */
#include "ui/store/share_folder_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/common/list_columns.h"
#include "app/folder_registry.h"
#include "app/prompts.h"
#include "ui/store/dialog_results.h"
#include "ui/store/folder_dialog.h"
#include "ui/store/share_folder_model.h"
#include "ui/store/store_ui_texts.h"

namespace talvesso {

namespace {

// Every bar button gets an object name and the same minimum size, so the four line up evenly in
// the bar.
QPushButton* BarButton(const char* objectName, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(objectName);
  button->setMinimumSize(96, 28);
  return button;
}

// The dialog's boxes as the registry takes them.
TFolderEntry EntryOf(const TFolderDialog& dialog) {
  TFolderEntry entry;
  entry.Name = dialog.edtFolderName->text().trimmed().toStdString();
  entry.Path = dialog.edtFolderPath->text().trimmed().toStdString();
  // The dialog asks the negative questions (not used, not searchable), so those two boxes are
  // inverted into the entry's positive flags.
  entry.InUse = !dialog.chkNotUse->isChecked();
  entry.Adult = dialog.chkAdult->isChecked();
  entry.Searchable = !dialog.chkNotSearch->isChecked();
  return entry;
}

}  // namespace

TShareFolderPanel::TShareFolderPanel(TFolderRegistry& registry, TPrompts& prompts,
                                     TFolderDialog& folderDialog, QWidget* parent)
    : QWidget(parent),
      Registry_(registry),
      Prompts_(prompts),
      FolderDialog_(folderDialog),
      Model_(new TShareFolderModel(this)) {
  setObjectName("pnlShareFolder");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(4);

  lvShareFolder = new QTableView(this);
  lvShareFolder->setObjectName("lvShareFolder");
  lvShareFolder->setModel(Model_);
  lvShareFolder->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvShareFolder->setSelectionMode(QAbstractItemView::SingleSelection);
  // With no edit triggers, every change goes through the folder dialog and the registry, never
  // through the cells.
  lvShareFolder->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvShareFolder->setShowGrid(true);
  lvShareFolder->setWordWrap(false);
  lvShareFolder->setIconSize(QSize(16, 16));
  lvShareFolder->verticalHeader()->hide();
  lvShareFolder->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lvShareFolder->verticalHeader()->setDefaultSectionSize(25);
  QHeaderView* header = lvShareFolder->horizontalHeader();
  header->setFixedHeight(25);
  header->setSectionsMovable(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setHighlightSections(false);
  FitColumnsToView(*lvShareFolder, TShareFolderModel::kColumnWidths,
                   TShareFolderModel::kColumnCount, TShareFolderModel::ColPath);
  // The selection keeps the rows' own colours readable.
  lvShareFolder->setStyleSheet(
      "QTableView { gridline-color: #d4d4d4; selection-background-color: #cfe3fb;"
      " selection-color: black; }");
  // The filter sits on the viewport rather than the view because the mouse events over the cells
  // are delivered to the viewport.
  lvShareFolder->viewport()->installEventFilter(this);
  root->addWidget(lvShareFolder, 1);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 0, 4, 4);
  btnAddFolder = BarButton("btnAddFolder", "폴더추가", this);
  btnModifyFolder = BarButton("btnModifyFolder", "폴더변경", this);
  btnDelFolder = BarButton("btnDelFolder", "폴더삭제", this);
  btnUpdateFolder = BarButton("btnUpdateFolder", "폴더 업데이트", this);
  bar->addWidget(btnAddFolder);
  bar->addWidget(btnModifyFolder);
  bar->addWidget(btnDelFolder);
  bar->addStretch(1);
  bar->addWidget(btnUpdateFolder);
  root->addLayout(bar);

  connect(btnAddFolder, &QPushButton::clicked, this, &TShareFolderPanel::PressAddFolder);
  connect(btnModifyFolder, &QPushButton::clicked, this, &TShareFolderPanel::PressEditFolder);
  connect(btnDelFolder, &QPushButton::clicked, this, &TShareFolderPanel::PressRemoveFolder);
  // The update button works whatever the login state.
  connect(btnUpdateFolder, &QPushButton::clicked, this, &TShareFolderPanel::updateFoldersClicked);

  // The panel starts logged out, so add, change and delete stay disabled until SetLoggedIn(true);
  // the update button stays enabled.
  SetLoggedIn(false);
}

void TShareFolderPanel::FolderSizesMeasured() {
  RefreshList();
  emit foldersChanged();
}

void TShareFolderPanel::SetLoggedIn(bool loggedIn) {
  btnAddFolder->setEnabled(loggedIn);
  btnModifyFolder->setEnabled(loggedIn);
  btnDelFolder->setEnabled(loggedIn);
}

void TShareFolderPanel::LoadFolderList() {
  Registry_.Load();
  RefreshList();
  emit foldersChanged();
}

void TShareFolderPanel::ClearFolderList() {
  Registry_.Clear();
  // The model is emptied directly rather than through RefreshList, and no foldersChanged is
  // emitted here.
  Model_->SetRows({});
}

void TShareFolderPanel::EmptyListView() { Model_->SetRows({}); }

void TShareFolderPanel::RefreshList() {
  Model_->SetRows(Registry_.List());
  // A model reset clears the view's selection, so the clicked folder's row is selected again, or
  // the selection is cleared if that folder is gone.
  ShowClickedRowSelected();
}

int TShareFolderPanel::ClickedFolderRow() const {
  if (!ClickedPNo_) return -1;
  const TFolderList& rows = Model_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows whose No is below 1 never count as clicked, matching the check in
    // lvShareFolderMouseDown. With rows of PNo 7 and 9 and ClickedPNo_ 9, the result is 1.
    if (rows[i].PNo == *ClickedPNo_ && rows[i].No >= 1) return static_cast<int>(i);
  }
  return -1;
}

void TShareFolderPanel::ShowClickedRowSelected() {
  const int row = ClickedFolderRow();
  if (row < 0) {
    lvShareFolder->clearSelection();
    return;
  }
  lvShareFolder->selectRow(row);
}

bool TShareFolderPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvShareFolder->viewport()) {
    // A single press still goes on to the view, which selects the row; only its position is
    // recorded first.
    if (event->type() == QEvent::MouseButtonPress) {
      lvShareFolderMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // The second press of a double-click is a press too; then the double-click itself.
      lvShareFolderMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (ClickedFolderRow() >= 0) PressEditFolder();
      // The double-click is consumed, so the view does not act on it itself.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TShareFolderPanel::lvShareFolderMouseDown(const QPoint& pos) {
  // Only a click on a row remembers it; keyboard moves of the selection do not.
  const QModelIndex index = lvShareFolder->indexAt(pos);
  // A press outside the rows, or on a row whose No is below 1, forgets the earlier click, so the
  // commands then do nothing.
  if (index.isValid() && index.row() < static_cast<int>(Model_->Rows().size()) &&
      Model_->Rows()[index.row()].No >= 1) {
    ClickedPNo_ = Model_->Rows()[index.row()].PNo;
    ClickedColumn_ = index.column();
  } else {
    ClickedPNo_.reset();
    ClickedColumn_ = -1;
  }
}

void TShareFolderPanel::ShowChangeResult(const TEditResult& result) {
  if (result.Ok) {
    // The registry has stored the change and read the rows again.
    RefreshList();
    emit foldersChanged();
    Prompts_.ShowNotice(kNoticeInfo, result.Message, "");
  } else if (result.Message == store_text::kFolderExists) {
    Prompts_.ShowNotice(kNoticeInfo, result.Message, "");
  } else {
    Prompts_.ShowMessage(TMessageKind::Error, store_text::kCaptionError, result.Message);
  }
}

void TShareFolderPanel::PressAddFolder() {
  // The dialog is shared with the change command and keeps its last values, so adding starts from
  // cleared boxes.
  FolderDialog_.edtFolderPath->clear();
  FolderDialog_.edtFolderName->clear();
  FolderDialog_.chkNotUse->setChecked(false);
  FolderDialog_.chkAdult->setChecked(false);
  FolderDialog_.chkNotSearch->setChecked(false);
  OpenSetupFolder([this] { AddAcceptedFolder(); });
}

void TShareFolderPanel::OpenSetupFolder(std::function<void()> accepted) {
  // The dialog is shown without a local event loop; its answer continues here.
  connect(
      &FolderDialog_, &QDialog::finished, this,
      [accepted = std::move(accepted)](int result) {
        if (result == kDialogAccepted) accepted();
      },
      Qt::SingleShotConnection);
  // open() shows the dialog window-modal and returns at once, so the caller's code ends here.
  FolderDialog_.open();
}

void TShareFolderPanel::AddAcceptedFolder() { ShowChangeResult(Registry_.Add(EntryOf(FolderDialog_))); }

void TShareFolderPanel::PressEditFolder() {
  const int row = ClickedFolderRow();
  if (row < 0) return;
  // The live record: it may carry a size measured since the list was loaded.
  const TFolderRecord shown = Model_->Rows()[row];
  TFolderRecord current = shown;
  for (const TFolderRecord& live : Registry_.List()) {
    // If the PNo is missing from the registry's list, the shown copy is used; if it appears more
    // than once, the last match wins.
    if (live.PNo == shown.PNo) current = live;
  }
  FolderDialog_.edtFolderName->setText(QString::fromStdString(current.Name));
  FolderDialog_.edtFolderPath->setText(QString::fromStdString(current.Path));
  FolderDialog_.chkNotUse->setChecked(current.Use == 0);
  FolderDialog_.chkAdult->setChecked(current.Adult != 0);
  FolderDialog_.chkNotSearch->setChecked(current.Search == 0);
  // current is captured by value, so the change applies to the folder that was opened even if
  // another row is clicked while the dialog is up.
  OpenSetupFolder([this, current] { ModifyAcceptedFolder(current); });
}

void TShareFolderPanel::ModifyAcceptedFolder(TFolderRecord current) {
  // The registry keeps the size as it stands now: a folder update may have measured it.
  ShowChangeResult(Registry_.Change(current.PNo, EntryOf(FolderDialog_)));
}

void TShareFolderPanel::PressRemoveFolder() {
  const int row = ClickedFolderRow();
  if (row < 0) return;
  // The PNo is taken before the question is asked, so a later click or reload cannot change which
  // folder is removed.
  const int32_t pno = Model_->Rows()[row].PNo;
  Prompts_.Ask(TMessageKind::Information, store_text::kCaptionQuestion,
               store_text::kDeleteQuestion, [this, pno](bool yes) {
                 // Answering no leaves the registry untouched and shows nothing.
                 if (!yes) return;
                 ShowChangeResult(Registry_.Remove(pno));
               });
}

}  // namespace talvesso
