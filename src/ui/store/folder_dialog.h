// The shared-folder dialog: folder, share name and the three switches, with
// the warnings the member agrees to by accepting.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace talvesso {

class TPrompts;
class TCharacterPicker;

class TFolderDialog : public QDialog {
  Q_OBJECT
 public:
  TFolderDialog(TPrompts& prompts, TCharacterPicker& characterPicker, QWidget* parent = nullptr);

  // The folder chooser: opens and returns at once, then hands `chosen` the folder (an empty text
  // when cancelled). Defaults to Qt's folder dialog; tests hand in their own.
  std::function<void(QWidget* parent, std::function<void(QString)> chosen)> ChooseFolder;

  QLineEdit* edtFolderPath;  // read-only; filled by the folder chooser
  QPushButton* btnSelectFlder;
  QLineEdit* edtFolderName;
  QPushButton* JvXPButton3;  // "특수문자"
  QCheckBox* chkAdult;
  QCheckBox* chkNotUse;
  QCheckBox* chkNotSearch;
  QPushButton* JvXPButton1;  // accept
  QPushButton* JvXPButton2;  // cancel

  void PressChooseFolder();
  // The chooser's answer: fills the folder and its name when it is a usable folder.
  void FolderChosen(const QString& chosen);
  void JvXPButton1Click();

 private:
  TPrompts& Prompts_;
  TCharacterPicker& CharacterPicker_;
};

}  // namespace talvesso
