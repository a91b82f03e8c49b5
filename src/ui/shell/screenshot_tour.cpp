#include "ui/shell/screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/catalogue/frupdatefolder.h"
#include "ui/common/frmsgdlg.h"
#include "ui/diagnostics/frdown.h"
#include "ui/shell/account.h"
#include "ui/shell/frlogin.h"
#include "ui/shell/frmain.h"
#include "ui/shell/home_panel.h"
#include "ui/shell/server_program.h"
#include "ui/store/charbox.h"
#include "ui/store/frsetupfolder.h"
#include "ui/store/frsvrconfig.h"
#include "store/share_folder_store.h"

namespace talvesso {

namespace {

void Save(QWidget& widget, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  if (!widget.grab().save(path)) qWarning("screenshot not written: %s", qPrintable(path));
}

// The tour as steps on the plain event loop: each waits its time, does its work and hands on
// to the next, so nothing waits in a local loop.
class TTour {
 public:
  using TStep = std::function<void(std::function<void()> next)>;

  // Waits `ms` for the windows to settle, then runs `work`.
  TTour& After(int ms, std::function<void()> work) {
    Steps_.push_back([ms, work = std::move(work)](std::function<void()> next) {
      QTimer::singleShot(ms, [work, next] {
        work();
        next();
      });
    });
    return *this;
  }
  // A step that ends when it calls `next` itself.
  TTour& Then(TStep step) {
    Steps_.push_back(std::move(step));
    return *this;
  }
  // Shows a window without blocking, saves it, hides it again.
  TTour& ShowAndSave(QWidget& widget, const QString& folder, const QString& name) {
    return After(0, [&widget] {
             widget.show();
             widget.raise();
           })
        .After(400, [&widget, folder, name] {
          Save(widget, folder, name);
          widget.hide();
        });
  }
  // Runs the steps one after another; the tour object lives until the last has run.
  static void Run(std::shared_ptr<TTour> tour, size_t index = 0) {
    if (index >= tour->Steps_.size()) return;
    TStep step = tour->Steps_[index];
    step([tour, index] { Run(tour, index + 1); });
  }

 private:
  std::vector<TStep> Steps_;
};

void AddDemoFolders(TServerProgram& program) {
  const QString demoFolders = qEnvironmentVariable(kScreenshotFoldersEnv);
  if (demoFolders.isEmpty() || !program.State().LoggedIn ||
      !LoadFolderRows(program.State().Databases.DB).empty()) {
    return;
  }
  int search = 1;
  for (const QFileInfo& entry :
       QDir(demoFolders).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    TShareFolderNodeData folder;
    folder.Name = entry.fileName().toStdString();
    folder.Path = entry.absoluteFilePath().toStdString();
    folder.Use = 1;
    folder.Search = search;
    search = 1 - search;
    InsertFolderRow(program.State().Databases.DB, folder);
  }
}

void RunTour(TServerProgram& program, const QString& folder) {
  TfrmMain& main = program.MainWindow();
  auto tour = std::make_shared<TTour>();
  tour->After(1500, [&main, folder] { Save(main, folder, QStringLiteral("main_home")); })
      .Then([&program](std::function<void()> next) {
        const QString login = qEnvironmentVariable(kScreenshotLoginEnv);
        const qsizetype colon = login.indexOf(QLatin1Char(':'));
        if (colon <= 0 || program.State().LoggedIn) return next();
        program.MainWindow().Account().LogIn(false, login.left(colon).toStdString(),
                                             login.mid(colon + 1).toStdString());
        next();
      })
      .After(0, [&program, &main] {
        // Demo folders for the folder panel (the tour runs on a throw-away program folder).
        AddDemoFolders(program);
        main.ShowSharePanel(true);
      })
      .After(400, [&main, folder] {
        Save(main, folder, QStringLiteral("main_share"));
        main.ShowTransferPanel();
      })
      .After(300, [&main, folder] {
        Save(main, folder, QStringLiteral("main_transfer"));
        main.ShowHomePanel(false);
      });
  TfrmLogin& loginDialog = program.LoginDialog();
  tour->After(0, [&loginDialog] {
        loginDialog.edtID->setText(QStringLiteral("demo"));
        loginDialog.edtPass->clear();
      })
      .ShowAndSave(loginDialog, folder, QStringLiteral("dialog_login"))
      .ShowAndSave(program.SvrConfigDialog(), folder, QStringLiteral("dialog_settings"))
      .ShowAndSave(program.SetupFolderDialog(), folder, QStringLiteral("dialog_folder"))
      .ShowAndSave(program.CharBox(), folder, QStringLiteral("dialog_charbox"))
      .ShowAndSave(program.UpdateFolderWindow(), folder, QStringLiteral("window_update_folder"));
  auto down = std::make_shared<TfrmDown>();
  tour->ShowAndSave(*down, folder, QStringLiteral("window_download"));
  TfrmMsgDialog& notice = program.MsgDialog();
  tour->After(0, [&notice] {
        notice.ShowNotice(QStringLiteral("안 내"), QStringLiteral("로그인 되었습니다."), QString(),
                          3);
      })
      .After(500, [&notice, folder, down] {
        down->close();  // the download window lives until the tour ends
        Save(notice, folder, QStringLiteral("notice"));
        notice.accept();
        QApplication::exit(0);
      });
  TTour::Run(tour);
}

}  // namespace

bool StartScreenshotTour(TServerProgram& program) {
  const QString folder = qEnvironmentVariable(kScreenshotEnv);
  if (folder.isEmpty()) return false;
  QDir().mkpath(folder);
  TfrmMain& main = program.MainWindow();
  QObject::connect(
      &main, &TfrmMain::startupFinished, &main, [&program, folder] { RunTour(program, folder); },
      Qt::QueuedConnection);
  return true;
}

}  // namespace talvesso
