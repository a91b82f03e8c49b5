// The settings dialog and the command that edits the settings with it.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace talvesso {

class TSettingsEditor;
class TPrompts;
class TCharacterPicker;

// Created once and reused, so its boxes keep their values between showings. Its OK applies the
// editor's checks; it only reports its result (100 accepted, anything else cancelled), and
// EditServerSettings stores the values through the editor.
class TSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  TSettingsDialog(TSettingsEditor& editor, TPrompts& prompts, TCharacterPicker& characterPicker,
                  QWidget* parent = nullptr);

  TSettingsEditor& Editor() { return Editor_; }

  QLineEdit* edtSvrName;
  QPushButton* btnAddFolder;  // "특수문자": the picker for the server name
  QLineEdit* edtSvrPort;      // digits only, at most 5
  QCheckBox* chkAutoPort;
  QSpinBox* spnConnMax;  // 1..50, arrows only
  QCheckBox* chkAutoLogin;
  QCheckBox* chkAutoShare;
  QCheckBox* chkUpnp;  // registry value "upnp", not a ServerConfig column
  QLineEdit* edtUploadLimit;  // kB/s, digits only; registry value "upload_limit"
  QCheckBox* chkUploadAuto;   // registry value "upload_auto"
  QSpinBox* spnPopupClose;  // 2..5, arrows only
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ToggleAutoPort(bool checked);
  void PressOk();
  void PressCancel();
  void PickNameCharacter();

  TSettingsEditor& Editor_;
  TPrompts& Prompts_;
  TCharacterPicker& CharacterPicker_;
};

// The toolbar command: fills the dialog from the editor's values and opens it (returning at
// once); when it closes, an accepted dialog's values are stored through the editor and
// `closed` learns whether they were.
void EditServerSettings(TSettingsDialog& dialog, std::function<void(bool saved)> closed = {});

}  // namespace talvesso
