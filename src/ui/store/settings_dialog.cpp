#include "ui/store/settings_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>

#include "app/prompts.h"
#include "app/settings_editor.h"
#include "ui/store/character_picker.h"
#include "ui/store/dialog_results.h"
#include "ui/store/store_ui_texts.h"

namespace talvesso {

namespace {

// Spin boxes change with their arrows (buttons, keys, wheel) only: the text cannot be typed.
QSpinBox* MakeArrowOnlySpinBox(int minimum, int maximum, int value, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  spin->setAlignment(Qt::AlignRight);
  spin->setFixedWidth(64);
  if (auto* text = spin->findChild<QLineEdit*>()) text->setReadOnly(true);
  return spin;
}

// Decimal value of the port box; empty (or unreadable) gives 0.
int PortBoxValue(const QLineEdit* box) {
  bool ok = false;
  int value = box->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

// The boxes as the editor takes them.
TDialogSettings ValuesOf(const TSettingsDialog& dialog) {
  TDialogSettings values;
  values.Name = dialog.edtSvrName->text().trimmed().toStdString();
  values.Port = PortBoxValue(dialog.edtSvrPort);
  values.MaxConn = dialog.spnConnMax->value();
  values.PopupClose = dialog.spnPopupClose->value();
  values.AutoPort = dialog.chkAutoPort->isChecked();
  values.AutoLogin = dialog.chkAutoLogin->isChecked();
  values.AutoShare = dialog.chkAutoShare->isChecked();
  values.Upnp = dialog.chkUpnp->isChecked();
  values.UploadLimit = dialog.edtUploadLimit->text().trimmed().toStdString();
  values.UploadAuto = dialog.chkUploadAuto->isChecked();
  return values;
}

}  // namespace

TSettingsDialog::TSettingsDialog(TSettingsEditor& editor, TPrompts& prompts,
                                 TCharacterPicker& characterPicker, QWidget* parent)
    : QDialog(parent), Editor_(editor), Prompts_(prompts), CharacterPicker_(characterPicker) {
  setObjectName("frmSvrConfig");
  setWindowTitle(QString::fromUtf8(store_text::kSvrConfigCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(461, 399);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 12);
  root->setSpacing(10);

  // Server name with the picker button.
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QString::fromUtf8("서 버 명 : "), this));
  edtSvrName = new QLineEdit(this);
  edtSvrName->setObjectName("edtSvrName");
  nameRow->addWidget(edtSvrName, 1);
  btnAddFolder = new QPushButton(QString::fromUtf8("특수문자"), this);
  btnAddFolder->setObjectName("btnAddFolder");
  btnAddFolder->setAutoDefault(false);
  nameRow->addWidget(btnAddFolder);
  root->addLayout(nameRow);

  // " 기본설정 ": port, automatic port, connection limit.
  auto* basic = new QGroupBox(QString::fromUtf8(" 기본설정 "), this);
  auto* basicGrid = new QGridLayout(basic);
  basicGrid->setHorizontalSpacing(10);
  basicGrid->addWidget(new QLabel(QString::fromUtf8("포트(Port) :"), basic), 0, 0);
  edtSvrPort = new QLineEdit(basic);
  edtSvrPort->setObjectName("edtSvrPort");
  edtSvrPort->setMaxLength(5);
  edtSvrPort->setFixedWidth(80);
  // Typed keys are filtered below; the validator also keeps pasted text to digits.
  edtSvrPort->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edtSvrPort));
  edtSvrPort->installEventFilter(this);
  basicGrid->addWidget(edtSvrPort, 0, 1);
  chkAutoPort = new QCheckBox(QString::fromUtf8("포트자동설정 (기본값)"), basic);
  chkAutoPort->setObjectName("chkAutoPort");
  chkAutoPort->setChecked(true);
  basicGrid->addWidget(chkAutoPort, 0, 2);
  basicGrid->addWidget(new QLabel(QString::fromUtf8("동시접속 허용인원 :"), basic), 1, 0);
  spnConnMax = MakeArrowOnlySpinBox(1, 50, 50, basic);
  spnConnMax->setObjectName("spnConnMax");
  basicGrid->addWidget(spnConnMax, 1, 1);
  auto* note = new QLabel(QString::fromUtf8("(전송속도를 고려하여 최대 50명까지 허용)"), basic);
  note->setStyleSheet("color: #505050;");
  basicGrid->addWidget(note, 2, 0, 1, 3);
  chkUpnp = new QCheckBox(QString::fromUtf8("공유기 포트 자동 열기 (UPnP)"), basic);
  chkUpnp->setObjectName("chkUpnp");
  chkUpnp->setChecked(true);
  basicGrid->addWidget(chkUpnp, 3, 0, 1, 3);
  basicGrid->addWidget(new QLabel(QString::fromUtf8("업로드 제한 :"), basic), 4, 0);
  edtUploadLimit = new QLineEdit(basic);
  edtUploadLimit->setObjectName("edtUploadLimit");
  edtUploadLimit->setMaxLength(7);
  edtUploadLimit->setFixedWidth(80);
  edtUploadLimit->setText("0");
  // Digits only; the range itself is the editor's check on OK, with its message.
  edtUploadLimit->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}"), edtUploadLimit));
  basicGrid->addWidget(edtUploadLimit, 4, 1);
  basicGrid->addWidget(new QLabel(QString::fromUtf8("KB/s (0은 제한 없음)"), basic), 4, 2);
  // Without a limit: hold the upload just below where the modem's queue grows, so the rest of
  // the household keeps a quick line.
  chkUploadAuto = new QCheckBox(QString::fromUtf8("업로드 자동 조절 (집안의 다른 인터넷 사용 우선)"), basic);
  chkUploadAuto->setObjectName("chkUploadAuto");
  chkUploadAuto->setChecked(true);
  basicGrid->addWidget(chkUploadAuto, 5, 0, 1, 3);
  basicGrid->setColumnStretch(2, 1);
  root->addWidget(basic);

  // " 기타설정 ": start-up switches and the notice delay.
  auto* other = new QGroupBox(QString::fromUtf8(" 기타설정 "), this);
  auto* otherBox = new QVBoxLayout(other);
  chkAutoLogin = new QCheckBox(QString::fromUtf8("프로그램 실행시 자동 로그인"), other);
  chkAutoLogin->setObjectName("chkAutoLogin");
  chkAutoLogin->setChecked(true);
  otherBox->addWidget(chkAutoLogin);
  chkAutoShare = new QCheckBox(QString::fromUtf8("프로그램 실행시 자동 공유시작"), other);
  chkAutoShare->setObjectName("chkAutoShare");
  chkAutoShare->setChecked(true);
  otherBox->addWidget(chkAutoShare);
  auto* popupRow = new QHBoxLayout;
  popupRow->addWidget(new QLabel(QString::fromUtf8("팝업 다이얼로그 자동종료"), other));
  spnPopupClose = MakeArrowOnlySpinBox(2, 5, 2, other);
  spnPopupClose->setObjectName("spnPopupClose");
  popupRow->addWidget(spnPopupClose);
  popupRow->addWidget(new QLabel(QString::fromUtf8("초 후에 자동 닫힘."), other));
  popupRow->addStretch(1);
  otherBox->addLayout(popupRow);
  root->addWidget(other);

  root->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(QString::fromUtf8("확 인"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setMinimumSize(88, 28);
  btnCancel = new QPushButton(QString::fromUtf8("취 소"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  btnCancel->setMinimumSize(88, 28);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  // clicked() comes from the member only; setting a box from code does not run the handler.
  connect(chkAutoPort, &QCheckBox::clicked, this, &TSettingsDialog::ToggleAutoPort);
  connect(btnOK, &QPushButton::clicked, this, &TSettingsDialog::PressOk);
  connect(btnCancel, &QPushButton::clicked, this, &TSettingsDialog::PressCancel);
  connect(btnAddFolder, &QPushButton::clicked, this, &TSettingsDialog::PickNameCharacter);
}

void TSettingsDialog::showEvent(QShowEvent* event) {
  // On show: lock the port box when the automatic port is on (it never unlocks it here).
  if (chkAutoPort->isChecked()) edtSvrPort->setEnabled(false);
  QDialog::showEvent(event);
}

bool TSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // The port box: every typed character other than 0 to 9 is discarded, Backspace
  // included. Keys that type nothing (arrows, Delete, Home, End) keep their usual meaning.
  if (watched == edtSvrPort && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (!text.isEmpty() && key->key() != Qt::Key_Delete) {
      for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSettingsDialog::ToggleAutoPort(bool checked) { edtSvrPort->setEnabled(!checked); }

void TSettingsDialog::PressOk() {
  // The name first, then the upload limit, then the port, which is checked whether or not the
  // automatic port is ticked; a port the system chose replaces the box's.
  TDialogSettings values = ValuesOf(*this);
  const TEditResult checked = Editor_.CheckDialog(values);
  if (!checked.Ok) {
    Prompts_.ShowMessage(TMessageKind::Error, store_text::kCaptionError, checked.Message);
    if (checked.Key == "name") edtSvrName->setFocus();
    if (checked.Key == "upload-limit") {
      edtUploadLimit->setFocus();
      edtUploadLimit->selectAll();
    }
    return;
  }
  if (!checked.Message.empty()) {
    Prompts_.ShowMessage(TMessageKind::Information, store_text::kCaptionInfo, checked.Message);
    edtSvrPort->setText(QString::number(values.Port));
  }
  done(kDialogAccepted);
}

void TSettingsDialog::PressCancel() { done(kDialogCancelled); }

void TSettingsDialog::PickNameCharacter() { CharacterPicker_.OpenFor(edtSvrName); }

void EditServerSettings(TSettingsDialog& dialog, std::function<void(bool saved)> closed) {
  const TDialogSettings current = dialog.Editor().DialogValues();
  if (!current.Name.empty()) {
    dialog.edtSvrName->setText(QString::fromStdString(current.Name));
    dialog.edtSvrPort->setText(QString::number(current.Port));
    dialog.spnConnMax->setValue(current.MaxConn);
    dialog.spnPopupClose->setValue(current.PopupClose);
    dialog.chkAutoPort->setChecked(current.AutoPort);
    dialog.chkAutoLogin->setChecked(current.AutoLogin);
    dialog.chkAutoShare->setChecked(current.AutoShare);
  } else {
    // No server name yet: empty boxes, all switches on; the spin boxes keep what they showed.
    dialog.edtSvrName->clear();
    dialog.edtSvrPort->clear();
    dialog.chkAutoPort->setChecked(true);
    dialog.chkAutoLogin->setChecked(true);
    dialog.chkAutoShare->setChecked(true);
  }
  dialog.chkUpnp->setChecked(current.Upnp);
  dialog.edtUploadLimit->setText(QString::fromStdString(current.UploadLimit));
  dialog.chkUploadAuto->setChecked(current.UploadAuto);

  QObject::connect(
      &dialog, &QDialog::finished, &dialog,
      [&dialog, closed = std::move(closed)](int result) {
        const bool saved = result == kDialogAccepted;
        // The store writes the router choice and the whole settings row.
        if (saved) dialog.Editor().StoreDialog(ValuesOf(dialog));
        if (closed) closed(saved);
      },
      Qt::SingleShotConnection);
  dialog.open();
}

}  // namespace talvesso
