// The notice popup: its texts, its countdown note and the three ways it closes.
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/common/notice_popup.h"
#include "ui/common/widget_prompts.h"

using namespace talvesso;

namespace {

// Shows a notice (which returns at once) and measures how long it stays on screen.
qint64 ShowUntilClosed(TNoticePopup& dialog, const QString& title, const QString& line1,
                       const QString& line2, int seconds) {
  QElapsedTimer clock;
  clock.start();
  dialog.ShowNotice(title, line1, line2, seconds);
  if (!QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 15000)) return -1;
  return clock.elapsed();
}

}  // namespace

class TestNotice : public QObject {
  Q_OBJECT
 private slots:
  void countdownText_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << QStringLiteral("(2초 후에 자동으로 닫힙니다.)");
    QTest::newRow("3") << 3 << QStringLiteral("(3초 후에 자동으로 닫힙니다.)");
    QTest::newRow("5") << 5 << QStringLiteral("(5초 후에 자동으로 닫힙니다.)");
  }
  void countdownText() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(TNoticePopup::CountdownText(seconds), text);
  }

  // Shown modally with the texts, above other windows, and gone after the delay by itself.
  void closesByItselfAfterTheDelay() {
    TNoticePopup dialog;
    QString title, line1, line2, note;
    bool modal = false;
    bool onTop = false;
    QSize size;
    QTimer::singleShot(200, &dialog, [&] {
      title = dialog.lblTitle->text();
      line1 = dialog.lblMsg1->text();
      line2 = dialog.lblMsg2->text();
      note = dialog.Label3->text();
      modal = dialog.isModal() && dialog.isVisible();
      onTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
              dialog.windowFlags().testFlag(Qt::FramelessWindowHint);
      size = dialog.size();
    });
    const qint64 elapsed =
        ShowUntilClosed(dialog, QStringLiteral("안 내"), QStringLiteral("첫 줄"), QString(), 2);
    QVERIFY2(elapsed >= 1900 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(title, QStringLiteral("안 내"));
    QCOMPARE(line1, QStringLiteral("첫 줄"));
    QVERIFY(line2.isEmpty());
    QCOMPARE(note, QStringLiteral("(2초 후에 자동으로 닫힙니다.)"));
    QVERIFY(modal);
    QVERIFY(onTop);
    QCOMPARE(size, QSize(400, 204));
  }

  // Closed early with the button, a second notice right after still gets its full delay.
  void earlyCloseDoesNotShortenTheNextNotice() {
    TNoticePopup dialog;
    QTimer::singleShot(100, &dialog, [&] { QTest::mouseClick(dialog.btnSearch, Qt::LeftButton); });
    const qint64 early =
        ShowUntilClosed(dialog, QStringLiteral("a"), QStringLiteral("b"), QString(), 2);
    QVERIFY(early >= 0 && early < 1900);  // before the 2 s delay, with room for a loaded machine
    QVERIFY(!dialog.Timer1->isActive());

    const qint64 full =
        ShowUntilClosed(dialog, QStringLiteral("a"), QStringLiteral("c"), QString(), 2);
    QVERIFY2(full >= 1900, qPrintable(QString::number(full)));
  }

  // The caller goes on at once; a notice that comes while one is shown follows it, in order,
  // with its own full delay.
  void noticesWhileOneIsShownFollowInOrder() {
    TNoticePopup dialog;
    QElapsedTimer clock;
    clock.start();
    dialog.ShowNotice(QStringLiteral("1"), QStringLiteral("first"), QString(), 1);
    QVERIFY(dialog.isVisible() && dialog.isModal());
    dialog.ShowNotice(QStringLiteral("2"), QStringLiteral("second"), QString(), 2);
    dialog.ShowNotice(QStringLiteral("3"), QStringLiteral("third"), QString(), 1);
    QVERIFY(clock.elapsed() < 900);  // nothing waited for a notice to close
    QCOMPARE(dialog.lblMsg1->text(), QStringLiteral("first"));
    QCOMPARE(dialog.Waiting(), 2);

    QTest::mouseClick(dialog.btnSearch, Qt::LeftButton);  // the first is closed early
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.lblMsg1->text(), QStringLiteral("second"));
    QCOMPARE(dialog.Label3->text(), QStringLiteral("(2초 후에 자동으로 닫힙니다.)"));
    QCOMPARE(dialog.Timer1->remainingTime() > 1000, true);
    QVERIFY(QTest::qWaitFor([&dialog] { return dialog.lblMsg1->text() == "third"; }, 10000));
    QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 10000));
    QCOMPARE(dialog.Waiting(), 0);
  }

  void enterAndTheCloseSpotClose_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("enter") << 0;
    QTest::newRow("close spot") << 1;
  }
  void enterAndTheCloseSpotClose() {
    QFETCH(int, way);
    TNoticePopup dialog;
    QCOMPARE(dialog.Image5->geometry(), QRect(377, 12, 16, 15));
    QTimer::singleShot(100, &dialog, [&] {
      if (way == 0) {
        QTest::keyClick(&dialog, Qt::Key_Return);
      } else {
        QTest::mouseClick(dialog.Image5, Qt::LeftButton);
      }
    });
    const qint64 elapsed =
        ShowUntilClosed(dialog, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 5);
    QVERIFY(elapsed >= 0 && elapsed < 4500);  // well before the 5 s delay
    QVERIFY(!dialog.Timer1->isActive());
  }

  // The prompts read the delay at every notice.
  void delayChangeAppliesToTheNextNotice() {
    TNoticePopup dialog;
    int seconds = 3;
    TWidgetPrompts prompts(&dialog, [&seconds] { return seconds; });
    QString note;
    QTimer::singleShot(100, &dialog, [&] {
      note = dialog.Label3->text();
      dialog.accept();
    });
    prompts.ShowNotice("t", "l1", "");
    QTRY_COMPARE(note, QStringLiteral("(3초 후에 자동으로 닫힙니다.)"));
    QTRY_VERIFY(!dialog.isVisible());
    seconds = 4;
    QTimer::singleShot(100, &dialog, [&] {
      note = dialog.Label3->text();
      dialog.accept();
    });
    prompts.ShowNotice("t", "l1", "");
    QTRY_COMPARE(note, QStringLiteral("(4초 후에 자동으로 닫힙니다.)"));
  }
};

QTEST_MAIN(TestNotice)
#include "shell_notice_test.moc"
