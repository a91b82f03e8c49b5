// The folder chooser of the shared-folder dialog: Qt's own folder dialog (not the desktop's,
// so it speaks Korean with the program), titled "저장 폴더 선택", with the note
// "폴더를 선택합니다." beneath the folder view.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace talvesso {

// A new chooser (deleted when closed); the caller opens it.
QFileDialog* NewFolderChooser(QWidget* parent);

}  // namespace talvesso
