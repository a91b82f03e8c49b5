// The notice popup: a frameless picture window with a title, two lines and an OK button that
// stays above other windows and closes by itself after a number of seconds.
#pragma once

#include <QDialog>
#include <QString>
#include <deque>

class QLabel;
class QPushButton;
class QAbstractButton;
class QTimer;
class QSvgRenderer;

namespace talvesso {

class TNoticePopup : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 204;

  explicit TNoticePopup(QWidget* parent = nullptr);

  // Shows the notice modally and returns at once. It closes by itself after `closeSeconds`, by
  // "확 인" (or Enter), or by the close mark of the title bar. A notice that comes while
  // another is shown waits its turn and then gets its full delay.
  void ShowNotice(const QString& title, const QString& line1, const QString& line2,
                  int closeSeconds);
  // Notices waiting behind the one on screen.
  int Waiting() const { return static_cast<int>(Queue_.size()); }

  // "(3초 후에 자동으로 닫힙니다.)"
  static QString CountdownText(int seconds);

  QLabel* lblTitle = nullptr;
  QLabel* lblMsg1 = nullptr;
  QLabel* lblMsg2 = nullptr;
  QLabel* Label3 = nullptr;  // the countdown note
  QLabel* Image2 = nullptr;  // banner
  QLabel* Image3 = nullptr;  // message icon
  QPushButton* btnSearch = nullptr;
  QAbstractButton* Image5 = nullptr;  // the close spot over the drawn close mark
  QTimer* Timer1 = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  struct TNotice {
    QString Title, Line1, Line2;
    int CloseSeconds = 0;
  };
  void Present(const TNotice& notice);

  QSvgRenderer* Background_ = nullptr;
  std::deque<TNotice> Queue_;
};

}  // namespace talvesso
