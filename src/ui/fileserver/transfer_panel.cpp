/*
 * Builds the transfer panel: a read-only, single-row-selection table over the shared list model,
 * above a fixed-height bar with the clean-up button. The panel's commands change the store first
 * and then call the model's Sync, so the table reflects the store at once instead of waiting for
 * the next coalesced refresh.
 */
#include "ui/fileserver/transfer_panel.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/common/list_columns.h"
#include "ui/fileserver/transfer_list_model.h"
#include "fileserver/transfer_store.h"

namespace talvesso {

namespace {
constexpr int kRowHeight = 25;
constexpr int kHeaderHeight = 25;
constexpr int kBarHeight = 36;
// The file-name column, handed to FitColumnsToView alongside the fixed widths.
constexpr int kTransferFileColumn = 3;

// Tahoma where it is installed, else the sans font the system finds closest, at 8 points.
QFont TransferListFont() {
  QFont font(QStringLiteral("Tahoma"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}
}  // namespace

TTransferPanel::TTransferPanel(TTransferStore& store, TTransferListModel& model, QWidget* parent)
    : QWidget(parent), Store_(store), Model_(model) {
  lvSendStatus = new QTableView(this);
  lvSendStatus->setObjectName(QStringLiteral("lvSendStatus"));
  lvSendStatus->setModel(&model);
  lvSendStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvSendStatus->setSelectionMode(QAbstractItemView::SingleSelection);
  lvSendStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvSendStatus->setShowGrid(true);
  lvSendStatus->setFocusPolicy(Qt::NoFocus);  // no focus rectangle
  lvSendStatus->setWordWrap(false);
  // Long cells lose their middle, so both the start and the end of a file path stay visible.
  lvSendStatus->setTextElideMode(Qt::ElideMiddle);
  lvSendStatus->setStyleSheet(
      QStringLiteral("QTableView { background: white; }"
                     "QHeaderView::section { background: #F2F4F5; border: 1px solid #C8CCCE; "
                     "padding: 2px; }"
                     "QHeaderView::section:hover { background: #DDE8F3; }"));
  lvSendStatus->setFont(TransferListFont());
  lvSendStatus->verticalHeader()->setVisible(false);
  // Rows are fixed at kRowHeight pixels; the vertical header is hidden, so it only sets the row
  // height.
  lvSendStatus->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lvSendStatus->verticalHeader()->setDefaultSectionSize(kRowHeight);
  QHeaderView* header = lvSendStatus->horizontalHeader();
  header->setFixedHeight(kHeaderHeight);
  header->setSectionsMovable(true);
  header->setSectionsClickable(false);  // rows keep their order: no sorting
  header->setHighlightSections(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setAttribute(Qt::WA_Hover);
  FitColumnsToView(*lvSendStatus, kTransferColumnWidths, kTransferColumnCount,
                   kTransferFileColumn);

  btnRefresh = new QPushButton(QString::fromUtf8(kRefreshCaption), this);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnRefresh->setFixedSize(258, 28);
  connect(btnRefresh, &QPushButton::clicked, this, &TTransferPanel::RemoveFinished);

  auto* bar = new QWidget(this);
  bar->setFixedHeight(kBarHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 4, 4, 4);
  // The stretch pushes the button to the bar's right edge.
  barLayout->addStretch(1);
  barLayout->addWidget(btnRefresh);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch 1 gives the table all the extra height; the bar keeps its fixed height.
  layout->addWidget(lvSendStatus, 1);
  layout->addWidget(bar);
}

void TTransferPanel::RemoveFinished() {
  Store_.RemoveFinished();
  // Rows have left the store, so this Sync takes the reset path and renumbers the rest.
  Model_.Sync();
}

void TTransferPanel::ClearRows() {
  Store_.Clear();
  Model_.Sync();
}

void TTransferPanel::RowsChanged() { Model_.Sync(); }

// Counts the store, which can run ahead of the rows the model shows until its next Sync.
int TTransferPanel::RowCount() const { return static_cast<int>(Store_.Count()); }

}  // namespace talvesso
