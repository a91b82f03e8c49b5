// The message boxes as the application layer's flows open them: the call returns at once (no
// nested event loop on the flow's stack), and the flow goes on when the member closes the box.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "ui/common/widget_prompts.h"

using namespace talvesso;

namespace {

// The one message box on screen, if any.
QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

}  // namespace

class TestPrompts : public QObject {
  Q_OBJECT
 private slots:
  void questionAnswersWhenClosed_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
  }
  void questionAnswersWhenClosed() {
    QFETCH(int, button);
    QFETCH(bool, answer);
    TWidgetPrompts prompts(nullptr, [] { return 3; });
    std::optional<bool> answered;
    prompts.Ask(TMessageKind::Information, "캡션", "중지 하시겠습니까?",
                [&answered](bool yes) { answered = yes; });
    QVERIFY(!answered.has_value());  // returned before any answer
    QPointer<QMessageBox> box = OpenBox();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("중지 하시겠습니까?"));
    QCOMPARE(box->windowTitle(), QStringLiteral("캡션"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
    box->button(static_cast<QMessageBox::StandardButton>(button))->click();
    QVERIFY(answered.has_value());
    QCOMPARE(*answered, answer);
    QTRY_VERIFY(box.isNull());  // the box goes with its answer
  }

  void messageContinuesWhenClosed() {
    TWidgetPrompts prompts(nullptr, [] { return 3; });
    int closed = 0;
    prompts.ShowMessage(TMessageKind::Error, "TCP 확인", "오류", [&closed] { ++closed; });
    QCOMPARE(closed, 0);
    QPointer<QMessageBox> box = OpenBox();
    QVERIFY(box);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), QStringLiteral("오류"));
    box->button(QMessageBox::Ok)->click();
    QCOMPARE(closed, 1);
    QTRY_VERIFY(box.isNull());
  }
};

QTEST_MAIN(TestPrompts)
#include "shell_prompts_test.moc"
