// The login dialog: ID, password and the two "save" boxes. Created once and reused; the boxes
// keep whatever the member last chose while the program runs. It opens without waiting: the
// login goes on when the dialog has gone.
#pragma once

#include <QDialog>

#include "app/account_flow.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace talvesso {

class TPrompts;

class TQtLoginDialog : public QDialog, public TLoginDialog {
  Q_OBJECT
 public:
  explicit TQtLoginDialog(TPrompts& prompts, QWidget* parent = nullptr);

  // Fills the boxes and shows the dialog (modal, without a loop of its own). `answered` runs
  // when it has gone: the choice code and the boxes' texts, or 0 when it was closed without
  // pressing "로그인".
  void Ask(const std::string& id, const std::string& password, TAnswered answered) override;

  QLineEdit* edtID = nullptr;
  QLineEdit* edtPass = nullptr;
  QPushButton* btnLogin = nullptr;
  QCheckBox* chkSaveID = nullptr;
  QCheckBox* chkSavePass = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PressLogin();
  void ToggleSavePassword(bool checked);
  void Finished(int result);
  TPrompts& Prompts_;
  TAnswered Answered_;  // of the dialog that is open
};

}  // namespace talvesso
