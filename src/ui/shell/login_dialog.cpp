/*
 * Implements the login dialog as a window whose Ask returns at once and reports later through a
 * stored callback. Ask fills the boxes and shows the dialog. PressLogin requires non-blank text in
 * both boxes and then ends the dialog with the save-choice code. Finished, run by
 * QDialog::finished however the dialog closes, hands the code and both texts to that Ask's
 * callback at most once.
 */
#include "ui/shell/login_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/common/artwork.h"
#include "ui/common/program_folder.h"
#include "app/prompts.h"
#include "common/trim.h"
#include "ui/shell/shell_texts.h"

namespace talvesso {

namespace {

// Text made only of blanks counts as empty; the text is converted to std::string for TrimBlanks.
bool IsBlank(const QLineEdit* edit) { return TrimBlanks(edit->text().toStdString()).empty(); }

}  // namespace

TQtLoginDialog::TQtLoginDialog(TPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Prompts_(prompts) {
  setObjectName(QStringLiteral("frmLogin"));
  InitArtwork();
  setWindowTitle(QString::fromUtf8(kLoginCaption));
  setWindowIcon(ArtIcon(QStringLiteral("app")));
  // The dialog is fixed at 325 × 116 pixels.
  setFixedSize(325, 116);

  edtID = new QLineEdit(this);
  edtID->setObjectName(QStringLiteral("edtID"));
  edtPass = new QLineEdit(this);
  edtPass->setObjectName(QStringLiteral("edtPass"));
  edtPass->setEchoMode(QLineEdit::Password);
  btnLogin = new QPushButton(QStringLiteral("로그인"), this);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  btnLogin->setIcon(ArtIcon(QStringLiteral("login")));
  // Enter is handled by the boxes themselves (ID: next box; password: log in), never by a
  // default button.
  btnLogin->setAutoDefault(false);
  btnLogin->setDefault(false);
  btnLogin->setMinimumHeight(50);
  chkSaveID = new QCheckBox(QStringLiteral("아이디 저장"), this);
  chkSaveID->setObjectName(QStringLiteral("chkSaveID"));
  // Saving the ID starts ticked and saving the password unticked; later calls to Ask leave
  // whatever the member set.
  chkSaveID->setChecked(true);
  chkSavePass = new QCheckBox(QStringLiteral("패스워드 저장"), this);
  chkSavePass->setObjectName(QStringLiteral("chkSavePass"));
  chkSavePass->setChecked(false);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  grid->addWidget(new QLabel(QStringLiteral("아 이 디 : "), this), 0, 0);
  grid->addWidget(edtID, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("패스워드 : "), this), 1, 0);
  grid->addWidget(edtPass, 1, 1);
  // The button spans both rows of the third column, beside the two boxes.
  grid->addWidget(btnLogin, 0, 2, 2, 1);
  grid->setColumnStretch(1, 1);

  auto* boxes = new QHBoxLayout;
  boxes->addStretch(1);
  boxes->addWidget(chkSaveID);
  boxes->addSpacing(12);
  boxes->addWidget(chkSavePass);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(boxes);

  // Enter in the ID box only moves on; in the password box it clicks the button, so it goes
  // through the same checks as a mouse click.
  connect(edtID, &QLineEdit::returnPressed, this, [this] { edtPass->setFocus(); });
  connect(edtPass, &QLineEdit::returnPressed, btnLogin, &QPushButton::click);
  connect(btnLogin, &QPushButton::clicked, this, &TQtLoginDialog::PressLogin);
  connect(chkSavePass, &QCheckBox::clicked, this, &TQtLoginDialog::ToggleSavePassword);
  // finished fires for done(), Escape and the close button alike, so every way out reaches the
  // callback.
  connect(this, &QDialog::finished, this, &TQtLoginDialog::Finished);
}

void TQtLoginDialog::Ask(const std::string& id, const std::string& password, TAnswered answered) {
  // A callback left from a dialog that never finished is replaced and never runs.
  Answered_ = std::move(answered);
  edtID->setText(QString::fromStdString(id));
  edtPass->setText(QString::fromStdString(password));
  // Modal for the whole program, as the login has always been; the loop stays the program's.
  setWindowModality(Qt::ApplicationModal);
  show();
}

void TQtLoginDialog::Finished(int result) {
  // The callback is taken out and cleared before it runs, so a callback that calls Ask again
  // installs a new one that survives, and a second finished without an Ask calls nothing.
  auto answered = std::move(Answered_);
  Answered_ = nullptr;
  if (!answered) return;
  // Only the four choice codes pass through; Escape gives Rejected (0), and any other result also
  // becomes 0.
  const int code = result >= kLoginNoSave && result <= kLoginSaveBoth ? result : 0;
  answered(code, edtID->text().toStdString(), edtPass->text().toStdString());
}

void TQtLoginDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to the first box still to fill: the ID when it is blank, otherwise the password.
  if (IsBlank(edtID)) {
    edtID->setFocus();
  } else {
    edtPass->setFocus();
  }
}

void TQtLoginDialog::PressLogin() {
  if (IsBlank(edtID)) {
    // The dialog stays open, and once the message is done the blank box gets focus back.
    Prompts_.ShowMessage(TMessageKind::Information, kLoginCaption, kEnterId,
                         [this] { edtID->setFocus(); });
    return;
  }
  if (IsBlank(edtPass)) {
    Prompts_.ShowMessage(TMessageKind::Information, kLoginCaption, kEnterPassword,
                         [this] { edtPass->setFocus(); });
    return;
  }
  // LoginChoiceCode turns the two ticks into the result, and done then emits finished.
  done(LoginChoiceCode(chkSaveID->isChecked(), chkSavePass->isChecked()));
}

void TQtLoginDialog::ToggleSavePassword(bool checked) {
  // Saving the password implies saving the ID; unticking it changes nothing else.
  if (checked) chkSaveID->setChecked(true);
}

}  // namespace talvesso
