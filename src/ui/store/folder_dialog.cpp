/*
 * Builds the shared-folder setup dialog and checks its two text boxes before accepting. The folder
 * path can't be typed: PressChooseFolder runs the replaceable ChooseFolder callback, which answers
 * later, and FolderChosen checks the answer before filling the path and the share name. The share
 * name can also be typed or extended through the shared character picker. The accept button closes
 * with kDialogAccepted only when both boxes hold text, and errors go through Prompts_. Cancel
 * closes with kDialogCancelled.
 */
#include "ui/store/folder_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/prompts.h"
#include "ui/store/character_picker.h"
#include "ui/store/dialog_results.h"
#include "ui/store/folder_chooser.h"
#include "ui/store/store_ui_texts.h"

namespace talvesso {

namespace {

// Fixed notice lines, shown as they are, one per line; their counts are passed by hand at the
// LinesLabel calls.
const char* const kCautionLines[] = {
    "공유폴더내에 개인정보가 포함된 파일이 있는지 사전에 확인해",
    "주시기 바랍니다.",
};

const char* const kWarningLines[] = {
    "저작권자료, 음란물, 개인정보가 포함된 자료, 기타 사외에 반하는",
    "내용물, 미풍양속을 해치는 자료를 공유할 시 법적인 불이익을",
    "당할 수 있으므로 유의하시기 바랍니다.",
    "특히 미성년자에게 성인물에 접근하게 하는것은 [청소년보호법]과",
    "[정보통신이용촉진및정보보호에관한법율]에 의해 엄중한 처벌을",
    "받는 사항으로 구속사유에 해당하는 중범죄입니다. 또한 미성년자",
    "가 아닌 성인에게 음란물을 배포하는 행위 역시 법율에 의해 처벌",
    "받게 됨을 숙지하시기 바랍니다.",
};

// Joins the first count lines with newlines, so count must not exceed the array's length;
// PlainText keeps brackets and other characters from being read as markup.
QLabel* LinesLabel(const char* const* lines, int count, QWidget* parent) {
  QStringList text;
  for (int i = 0; i < count; ++i) text << QString::fromUtf8(lines[i]);
  auto* label = new QLabel(text.join('\n'), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// NewFolderChooser's dialog deletes itself on close, so selectedFiles is read inside the finished
// handler while the dialog still exists; using the chooser as the connection context ties the
// lambda's lifetime to it.
void OpenFolderDialog(QWidget* parent, std::function<void(QString)> chosen) {
  QFileDialog* chooser = NewFolderChooser(parent);
  QObject::connect(chooser, &QDialog::finished, chooser,
                   [chooser, chosen = std::move(chosen)](int result) {
                     const QStringList files = chooser->selectedFiles();
                     // QDialog::Accepted is Qt's own code here, not kDialogAccepted, because the
                     // chooser is a plain QFileDialog; a cancel or an empty selection gives the
                     // empty text that FolderChosen ignores.
                     chosen(result == QDialog::Accepted && !files.isEmpty() ? files.front()
                                                                            : QString());
                   });
  chooser->open();
}

}  // namespace

TFolderDialog::TFolderDialog(TPrompts& prompts, TCharacterPicker& characterPicker, QWidget* parent)
    : QDialog(parent), ChooseFolder(OpenFolderDialog), Prompts_(prompts), CharacterPicker_(characterPicker) {
  setObjectName("frmSetupFolder");
  setWindowTitle(QString::fromUtf8(store_text::kSetupFolderCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(403, 568);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);

  auto* setup = new QGroupBox(QString::fromUtf8(" 공유폴더설정 "), this);
  auto* grid = new QGridLayout(setup);
  grid->setVerticalSpacing(6);
  grid->addWidget(new QLabel(QString::fromUtf8("공유폴더: "), setup), 0, 0);
  edtFolderPath = new QLineEdit(setup);
  edtFolderPath->setObjectName("edtFolderPath");
  // The member can't type a path; FolderChosen fills it after its check.
  edtFolderPath->setReadOnly(true);
  grid->addWidget(edtFolderPath, 0, 1);
  btnSelectFlder = new QPushButton(QString::fromUtf8("폴더선택"), setup);
  btnSelectFlder->setObjectName("btnSelectFlder");
  btnSelectFlder->setAutoDefault(false);
  grid->addWidget(btnSelectFlder, 0, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("공유이름: "), setup), 1, 0);
  edtFolderName = new QLineEdit(setup);
  edtFolderName->setObjectName("edtFolderName");
  grid->addWidget(edtFolderName, 1, 1);
  JvXPButton3 = new QPushButton(QString::fromUtf8("특수문자"), setup);
  JvXPButton3->setObjectName("JvXPButton3");
  JvXPButton3->setAutoDefault(false);
  grid->addWidget(JvXPButton3, 1, 2);
  auto* hint = new QLabel(QString::fromUtf8("예) 동영상"), setup);
  hint->setStyleSheet("color: #6a6a6a;");
  grid->addWidget(hint, 2, 1);
  grid->addWidget(new QLabel(QString::fromUtf8("접근권한"), setup), 3, 0, Qt::AlignTop);
  auto* switches = new QVBoxLayout;
  chkAdult = new QCheckBox(QString::fromUtf8("19세이상 (주의)"), setup);
  chkAdult->setObjectName("chkAdult");
  chkNotUse = new QCheckBox(QString::fromUtf8("공유 일시중지"), setup);
  chkNotUse->setObjectName("chkNotUse");
  chkNotSearch = new QCheckBox(QString::fromUtf8("검색 허용안함"), setup);
  chkNotSearch->setObjectName("chkNotSearch");
  switches->addWidget(chkAdult);
  switches->addWidget(chkNotUse);
  switches->addWidget(chkNotSearch);
  grid->addLayout(switches, 3, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  root->addWidget(setup);

  auto* caution = new QGroupBox(QString::fromUtf8(" 주 의 "), this);
  auto* cautionBox = new QVBoxLayout(caution);
  cautionBox->addWidget(LinesLabel(kCautionLines, 2, caution));
  root->addWidget(caution);

  auto* warning = new QGroupBox(QString::fromUtf8(" 경 고 (필독) "), this);
  auto* warningBox = new QVBoxLayout(warning);
  auto* warningText = LinesLabel(kWarningLines, 8, warning);
  warningText->setStyleSheet("color: #d00000;");
  warningBox->addWidget(warningText);
  root->addWidget(warning);
  root->addStretch(1);

  JvXPButton1 = new QPushButton(QString::fromUtf8("위 주의/경고 사항에 동의하고 설정함"), this);
  JvXPButton1->setObjectName("JvXPButton1");
  JvXPButton1->setMinimumHeight(32);
  // Enter runs the accept button; the other buttons have autoDefault off, so a focused button
  // doesn't take Enter over.
  JvXPButton1->setDefault(true);
  JvXPButton2 = new QPushButton(QString::fromUtf8("취 소"), this);
  JvXPButton2->setObjectName("JvXPButton2");
  JvXPButton2->setMinimumHeight(32);
  JvXPButton2->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(JvXPButton1, 1);
  buttons->addWidget(JvXPButton2);
  root->addLayout(buttons);

  connect(btnSelectFlder, &QPushButton::clicked, this, &TFolderDialog::PressChooseFolder);
  connect(JvXPButton1, &QPushButton::clicked, this, &TFolderDialog::JvXPButton1Click);
  connect(JvXPButton2, &QPushButton::clicked, this, [this] { done(kDialogCancelled); });
  // The picker is shared, and OpenFor aims its inserts at the share-name box each time this button
  // is pressed.
  connect(JvXPButton3, &QPushButton::clicked, this, [this] { CharacterPicker_.OpenFor(edtFolderName); });
}

void TFolderDialog::PressChooseFolder() {
  // An empty ChooseFolder makes the button do nothing.
  if (!ChooseFolder) return;
  // The answer may arrive after this dialog is gone; the QPointer is null then, and the answer is
  // dropped.
  QPointer<TFolderDialog> self(this);
  ChooseFolder(this, [self](const QString& chosen) {
    if (self) self->FolderChosen(chosen);
  });
}

void TFolderDialog::FolderChosen(const QString& chosen) {
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  // Only a folder of the file system can be shared (the chooser may offer other places).
  const QFileInfo info(chosen);
  // A relative path or one that is not an existing directory gets an error and leaves both boxes
  // as they were.
  if (!info.isAbsolute() || !info.isDir()) {
    Prompts_.ShowMessage(TMessageKind::Error, store_text::kCaptionError,
                         store_text::kUnusableFolder);
    return;
  }
  // cleanPath drops a trailing separator and "." parts, so "/srv/media/" becomes "/srv/media" and
  // the fileName() call below gives "media" rather than an empty text.
  const QString path = QDir::toNativeSeparators(QDir::cleanPath(chosen));
  // Choosing again also overwrites the share name, including text typed or picked before.
  edtFolderPath->setText(path);
  // The share name is the folder's own name; a root ("/", "D:\") has none.
  edtFolderName->setText(QFileInfo(QDir::cleanPath(chosen)).fileName());
}

void TFolderDialog::JvXPButton1Click() {
  // Text of spaces only counts as empty; focus stays put because the folder box can't be typed
  // into.
  if (edtFolderPath->text().trimmed().isEmpty()) {
    Prompts_.ShowMessage(TMessageKind::Error, store_text::kCaptionError,
                         store_text::kFolderRequired);
    return;
  }
  // The three switches aren't checked; any combination is accepted.
  if (edtFolderName->text().trimmed().isEmpty()) {
    Prompts_.ShowMessage(TMessageKind::Error, store_text::kCaptionError,
                         store_text::kShareNameRequired);
    edtFolderName->setFocus();
    return;
  }
  // The dialog stores nothing itself; it closes with kDialogAccepted only after both boxes hold
  // text.
  done(kDialogAccepted);
}

}  // namespace talvesso
