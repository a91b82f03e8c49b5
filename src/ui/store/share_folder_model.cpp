/*
 * Serves the shared-folder list to a Qt table view from a private copy of the folder records.
 * SetRows swaps that copy inside a model reset, so views drop their old rows before the new ones
 * are counted. data then answers each role for each cell from the copied record, and headerData
 * gives fixed captions for the horizontal header only.
 */
#include "ui/store/share_folder_model.h"

#include <QColor>

#include "common/text_format.h"
#include "ui/store/store_resources.h"

namespace talvesso {

TShareFolderModel::TShareFolderModel(QObject* parent) : QAbstractTableModel(parent) {
  // The resource file must be registered before the icon paths below can resolve; repeating the
  // call is harmless because it registers only once.
  InitStoreResources();
  InUseIcon_ = QIcon(":/store/folder_shared.svg");
  PausedIcon_ = QIcon(":/store/folder_paused.svg");
}

void TShareFolderModel::SetRows(const TFolderList& folders) {
  beginResetModel();
  Rows_ = folders;
  endResetModel();
}

int TShareFolderModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TShareFolderModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TShareFolderModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or one past the copied rows, yields an empty QVariant instead of reading out
  // of range.
  if (!index.isValid() || index.row() >= static_cast<int>(Rows_.size())) return {};
  const TFolderRecord& row = Rows_[index.row()];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case ColNo:
          // The number column counts by position in the list, not from the record's own numbers,
          // so row 0 shows 1.
          return index.row() + 1;
        case ColUse:
          return QString::fromUtf8(row.Use == 1 ? "사용" : "미사용");
        case ColPath:
          return QString::fromStdString(row.Path);
        case ColName:
          return QString::fromStdString(row.Name);
        case ColSize:
          return QString::fromStdString(FormatByteSize(row.Size));
        case ColAdult:
          return row.Adult == 1 ? QString::fromUtf8("성인") : QString();
        case ColSearch:
          return row.Search == 1 ? QString::fromUtf8("허용") : QString();
        default:
          return QString();
      }
    case Qt::DecorationRole:
      // Only the use column carries an icon, and any Use value other than 1 gets the paused one.
      if (column == ColUse) return row.Use == 1 ? InUseIcon_ : PausedIcon_;
      return {};
    case Qt::TextAlignmentRole:
      switch (column) {
        case ColNo:
        case ColSize:
        case ColAdult:
        case ColSearch:
          return int(Qt::AlignCenter);
        default:
          return int(Qt::AlignLeft | Qt::AlignVCenter);
      }
    case Qt::BackgroundRole:
      // Even rows are white and odd rows grey, counted by position in the view.
      return index.row() % 2 == 0 ? QColor(Qt::white) : QColor(0xEF, 0xEF, 0xEF);
    case Qt::ForegroundRole:
      return QColor(Qt::black);
    case Qt::ToolTipRole:
      if (column == ColPath) return QString::fromStdString(row.Path);
      return {};
    default:
      return {};
  }
}

QVariant TShareFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  static const char* const kHeaders[kColumnCount] = {"No",       "사용여부", "폴더",     "공유이름",
                                                     "전체용량", "성인",     "검색허용", ""};
  if (role == Qt::DisplayRole && section >= 0 && section < kColumnCount) {
    return QString::fromUtf8(kHeaders[section]);
  }
  // The centring applies to every horizontal section, including the filler column with the empty
  // caption.
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

}  // namespace talvesso
