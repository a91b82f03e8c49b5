// Qt's own widgets speak Korean with the program: message box buttons, the question icon of
// Yes/No boxes, and the folder chooser, read from the live widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/common/korean_translations.h"
#include "ui/common/widget_prompts.h"
#include "ui/store/folder_chooser.h"

using namespace talvesso;

namespace {

struct TBoxSeen {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QStringList Buttons;
};

// Reads the next message box once it shows, then presses its last button.
void ReadNextMessageBox(TBoxSeen& seen) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->deleteLater();
    seen.Icon = box->icon();
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* button : buttons) seen.Buttons << button->text();
    std::sort(seen.Buttons.begin(), seen.Buttons.end());
    buttons.back()->click();
  });
  poll->start(10);
}

}  // namespace

class TestKorean : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(LoadKoreanTranslations(*qApp)); }

  void messageBoxesAndQuestions() {
    TWidgetPrompts prompts(nullptr, [] { return 1; });
    TBoxSeen question;
    ReadNextMessageBox(question);
    // The stop question is asked with the information kind; it still shows as a question.
    bool answered = false;
    prompts.Ask(TMessageKind::Information, "벨토마르 P2P 서버", "중지 하시겠습니까?",
                [&answered](bool) { answered = true; });
    QTRY_VERIFY(answered);
    QCOMPARE(question.Icon, QMessageBox::Question);
    QCOMPARE(question.Buttons,
             (QStringList{QStringLiteral("아니요(&N)"), QStringLiteral("예(&Y)")}));

    TBoxSeen message;
    ReadNextMessageBox(message);
    prompts.ShowMessage(TMessageKind::Error, "오 류", "사용할 수 없는 폴더입니다.");
    QTRY_VERIFY(!message.Buttons.isEmpty());
    QCOMPARE(message.Icon, QMessageBox::Critical);
    QCOMPARE(message.Buttons, QStringList{QStringLiteral("확인")});
  }

  void folderChooser() {
    QFileDialog* chooser = NewFolderChooser(nullptr);
    chooser->open();
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    QCOMPARE(chooser->windowTitle(), QStringLiteral("저장 폴더 선택"));
    auto* status = chooser->findChild<QLabel*>(QStringLiteral("lblStatus"));
    QVERIFY(status && status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("폴더를 선택합니다."));
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QStringList texts;
    for (QAbstractButton* button : buttons->buttons()) texts << button->text();
    std::sort(texts.begin(), texts.end());
    QCOMPARE(texts, (QStringList{QStringLiteral("선택(&C)"), QStringLiteral("취소")}));
    // No label of Qt's own is left in English.
    for (QLabel* label : chooser->findChildren<QLabel*>()) {
      const QString text = label->text();
      bool latinOnly = !text.isEmpty();
      for (QChar c : text) latinOnly = latinOnly && c.unicode() < 0x80;
      QVERIFY2(!latinOnly || !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))),
               qPrintable(text));
    }
    chooser->reject();
  }
};

QTEST_MAIN(TestKorean)
#include "dialogs_korean.moc"
