/*
 * Shows the member-facing prompts with Qt widgets. Notices go to the shared notice popup. Message
 * boxes and yes/no questions are heap QMessageBox objects opened without a nested event loop; they
 * delete themselves on close and report through a callback.
 */
#include "ui/common/widget_prompts.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include "ui/common/notice_popup.h"

namespace talvesso {

namespace {

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Warning:
      return QMessageBox::Warning;
    case TMessageKind::Error:
      return QMessageBox::Critical;
    case TMessageKind::Information:
      break;
  }
  // Information and any other value fall back to the information icon.
  return QMessageBox::Information;
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A development and test knob: every message box's caption and text (line breaks as \n) go
// to this file as they are shown, so a test of the whole program can read them.
void LogMessage(const std::string& caption, const std::string& text) {
  const QString path = qEnvironmentVariable("TALVESSO_MESSAGE_LOG");
  // Without the variable nothing is logged; a file that cannot be opened is skipped.
  if (path.isEmpty()) return;
  QFile log(path);
  if (!log.open(QIODevice::Append)) return;
  // One line per message: the caption, a tab, then the text with each CRLF written as a backslash
  // and an n.
  log.write((Utf8(caption) + '\t' + Utf8(text).replace("\r\n", "\\n") + '\n').toUtf8());
}

}  // namespace

TWidgetPrompts::TWidgetPrompts(TNoticePopup* notice, std::function<int()> popupCloseSeconds)
    : Notice_(notice), PopupCloseSeconds_(std::move(popupCloseSeconds)) {}

void TWidgetPrompts::ShowNotice(const std::string& title, const std::string& line1,
                                const std::string& line2) {
  // With a null popup the notice is dropped.
  if (!Notice_) return;
  Notice_->ShowNotice(Utf8(title), Utf8(line1), Utf8(line2), PopupCloseSeconds_());
}

void TWidgetPrompts::ShowMessage(TMessageKind kind, const std::string& caption,
                                 const std::string& text) {
  // An empty callback, so the finished handler can always call it.
  ShowMessage(kind, caption, text, [] {});
}

void TWidgetPrompts::ShowMessage(TMessageKind kind, const std::string& caption,
                                 const std::string& text, std::function<void()> closed) {
  LogMessage(caption, text);
  auto* box = new QMessageBox(IconOf(kind), Utf8(caption), Utf8(text), QMessageBox::Ok,
                              QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box is the connection's context, so the handler goes away when the box deletes itself.
  QObject::connect(box, &QMessageBox::finished, box,
                   [closed = std::move(closed)](int) { closed(); });
  box->open();
}

void TWidgetPrompts::Ask(TMessageKind kind, const std::string& caption, const std::string& text,
                         std::function<void(bool)> answered) {
  // Every Yes/No box is a question, whatever kind its caller names.
  auto* box = new QMessageBox(QMessageBox::Question, Utf8(caption), Utf8(text),
                              QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box->setDefaultButton(QMessageBox::Yes);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box,
                   [answered = std::move(answered)](int result) {
                     // Only Yes gives true; No or any other way of closing gives false.
                     answered(result == QMessageBox::Yes);
                   });
  box->open();
}

}  // namespace talvesso
