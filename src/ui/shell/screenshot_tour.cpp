/*
 * Walks through the program's panels and windows once start-up has finished, saves a PNG of each
 * into a folder and then quits the application. StartScreenshotTour reads the folder from the
 * environment and queues RunTour on the main window's startupFinished signal. RunTour fills a
 * shared deque of steps, and RunSteps pops and runs them one at a time on the event loop. Each
 * step gets a continuation and must call it for the tour to go on: at once (Do), after a
 * single-shot timer (Pause) or when the login reports back. The order in the deque is therefore
 * the order of the pictures.
 */
#include "ui/shell/screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

#include "ui/catalogue/folder_update_window.h"
#include "ui/common/notice_popup.h"
#include "ui/diagnostics/download_window.h"
#include "ui/shell/account.h"
#include "ui/shell/login_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/home_panel.h"
#include "ui/shell/server_program.h"
#include "ui/store/character_picker.h"
#include "ui/store/folder_dialog.h"
#include "ui/store/settings_dialog.h"
#include "app/folder_registry.h"

namespace talvesso {

namespace {

// The tour is a list of steps on the program's own loop; each step calls `next` when it is
// done (after a pause, or when the login has ended).
using TStep = std::function<void(std::function<void()> next)>;

// Each continuation captures the shared_ptr, so the deque lives while a step or a timer still
// holds it; an empty deque ends the chain.
void RunSteps(std::shared_ptr<std::deque<TStep>> steps) {
  if (steps->empty()) return;
  // The step is moved out and popped before it runs, so a step that calls next at once finds the
  // following step at the front; Do steps run back to back until a Pause or the login gives
  // control back to the loop.
  TStep step = std::move(steps->front());
  steps->pop_front();
  step([steps] { RunSteps(steps); });
}

TStep Pause(QObject* context, int ms) {
  return [context, ms](std::function<void()> next) {
    // The timer is tied to context: if that object is destroyed before ms pass, next never runs
    // and the tour stops there.
    QTimer::singleShot(ms, context, std::move(next));
  };
}

TStep Do(std::function<void()> action) {
  return [action = std::move(action)](std::function<void()> next) {
    action();
    next();
  };
}

void Save(QWidget& widget, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  // A failed write is only logged; the tour still moves on to the next step.
  if (!widget.grab().save(path)) qWarning("screenshot not written: %s", qPrintable(path));
}

// Shows a window without blocking, saves it, hides it again.
void ShowAndSave(std::deque<TStep>& steps, QWidget& widget, const QString& folder,
                 const QString& name) {
  steps.push_back(Do([&widget] {
    widget.show();
    widget.raise();
  }));
  // The pause lets the shown window be laid out and painted before grab() renders it.
  steps.push_back(Pause(&widget, 400));
  steps.push_back(Do([&widget, folder, name] {
    Save(widget, folder, name);
    widget.hide();
  }));
}

// Demo folders for the folder panel (the tour runs on a throw-away program folder).
void AddDemoFolders(TServerProgram& program) {
  const QString demoFolders = qEnvironmentVariable(kScreenshotFoldersEnv);
  // Folders are added only for a logged-in account with an empty registry, so an existing list is
  // left as it is.
  if (demoFolders.isEmpty() || !program.MainWindow().Account().LoggedIn() ||
      !program.FolderRegistry().List().empty()) {
    return;
  }
  int search = 1;
  for (const QFileInfo& entry :
       QDir(demoFolders).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    TFolderEntry folder;
    folder.Name = entry.fileName().toStdString();
    folder.Path = entry.absoluteFilePath().toStdString();
    // search flips between 1 and 0, so subfolders taken in name order alternate: a, b, c become
    // searchable, not searchable, searchable.
    folder.Searchable = search == 1;
    search = 1 - search;
    program.FolderRegistry().Add(folder);
  }
}

void RunTour(TServerProgram& program, const QString& folder) {
  TMainWindow& main = program.MainWindow();
  auto steps = std::make_shared<std::deque<TStep>>();
  steps->push_back(Pause(&main, 1500));  // the home page
  steps->push_back(Do([&main, folder] { Save(main, folder, QStringLiteral("main_home")); }));

  const QString login = qEnvironmentVariable(kScreenshotLoginEnv);
  // For "demo:pw" colon is 4; no colon gives -1 and a leading colon gives 0, and both skip the
  // login in the next step.
  const qsizetype colon = login.indexOf(QLatin1Char(':'));
  // next goes to LogIn, so the tour waits until the login has ended before the share panel is
  // pictured.
  steps->push_back([&main, login, colon](std::function<void()> next) {
    if (colon <= 0 || main.Account().LoggedIn()) {
      next();
      return;
    }
    // Only the first colon splits, so everything after it, colons included, is the password.
    main.Account().LogIn(false, login.left(colon).toStdString(),
                         login.mid(colon + 1).toStdString(), std::move(next));
  });
  // Runs after the login step, so AddDemoFolders sees LoggedIn() for a successful login.
  steps->push_back(Do([&program, &main] {
    AddDemoFolders(program);
    main.ShowSharePanel(true);
  }));
  steps->push_back(Pause(&main, 400));
  steps->push_back(Do([&main, folder] {
    Save(main, folder, QStringLiteral("main_share"));
    main.ShowTransferPanel();
  }));
  steps->push_back(Pause(&main, 300));
  steps->push_back(Do([&main, &program, folder] {
    Save(main, folder, QStringLiteral("main_transfer"));
    main.ShowHomePanel(false);
    TQtLoginDialog& loginDialog = program.LoginDialog();
    // The login dialog is pictured with a sample ID and an empty password field.
    loginDialog.edtID->setText(QStringLiteral("demo"));
    loginDialog.edtPass->clear();
  }));

  ShowAndSave(*steps, program.LoginDialog(), folder, QStringLiteral("dialog_login"));
  ShowAndSave(*steps, program.SettingsDialog(), folder, QStringLiteral("dialog_settings"));
  ShowAndSave(*steps, program.FolderDialog(), folder, QStringLiteral("dialog_folder"));
  ShowAndSave(*steps, program.CharacterPicker(), folder, QStringLiteral("dialog_charbox"));
  ShowAndSave(*steps, program.FolderUpdateWindow(), folder,
              QStringLiteral("window_update_folder"));
  // The program holds no download window, so one is made for the tour and kept by the last step's
  // capture.
  auto down = std::make_shared<TDownloadWindow>();
  ShowAndSave(*steps, *down, folder, QStringLiteral("window_download"));

  TNoticePopup& notice = program.NoticePopup();
  steps->push_back(Do([&notice] {
    notice.ShowNotice(QStringLiteral("안 내"), QStringLiteral("로그인 되었습니다."), QString(),
                      3);
  }));
  steps->push_back(Pause(&notice, 500));
  steps->push_back(Do([&notice, folder, down] {
    Save(notice, folder, QStringLiteral("notice"));
    notice.accept();
    down->close();  // the download window lives until the tour ends
    // Leaves the event loop with code 0 once the notice has been saved.
    QApplication::exit(0);
  }));
  RunSteps(steps);
}

}  // namespace

bool StartScreenshotTour(TServerProgram& program) {
  const QString folder = qEnvironmentVariable(kScreenshotEnv);
  // Without the variable nothing is connected and the program runs as usual.
  if (folder.isEmpty()) return false;
  // The result is not checked; a folder that cannot be made shows up as Save warnings.
  QDir().mkpath(folder);
  TMainWindow& main = program.MainWindow();
  // Queued, so the tour begins from the event loop after the code that emitted startupFinished has
  // returned.
  QObject::connect(
      &main, &TMainWindow::startupFinished, &main, [&program, folder] { RunTour(program, folder); },
      Qt::QueuedConnection);
  return true;
}

}  // namespace talvesso
