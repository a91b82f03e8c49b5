#include "ui/store/folder_chooser.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "ui/store/store_ui_texts.h"

namespace talvesso {

QFileDialog* NewFolderChooser(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QString::fromUtf8(store_text::kChooseFolderTitle));
  dialog->setObjectName(QStringLiteral("DlgSelectFolder"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setFileMode(QFileDialog::Directory);
  // Qt's own dialog lays itself out in a grid; the note is its last row, like a status line.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    auto* note = new QLabel(QString::fromUtf8(store_text::kChooseFolderStatus), dialog);
    note->setObjectName(QStringLiteral("lblStatus"));
    grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
  }
  return dialog;
}

}  // namespace talvesso
