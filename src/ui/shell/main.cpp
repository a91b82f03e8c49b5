// The process entry: one running copy, the windows, the event loop.
#include <QApplication>

#include "common/install_kind.h"

#include "ui/common/artwork.h"
#include "ui/common/korean_translations.h"
#include "ui/shell/main_window.h"
#include "ui/shell/screenshot_tour.h"
#include "ui/shell/server_program.h"
#include "ui/shell/system_end.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("talvesso-server"));
  // Desktops match the window to its menu entry by this name (the entry's without ".desktop").
  QGuiApplication::setDesktopFileName(
      QString::fromLatin1(talvesso::kDesktopEntryName).chopped(int(sizeof ".desktop") - 1));
  talvesso::LoadKoreanTranslations(app);
  talvesso::InitArtwork();
  talvesso::UseKoreanFont();

  talvesso::TServerProgram program;
  talvesso::TStartOptions options;
  // A second copy ends once its box was read.
  options.SecondCopyTold = [] { QCoreApplication::exit(1); };
  if (!program.Start(options)) return QApplication::exec();
  talvesso::KeepRunningUntilProgramEnds(app, program);
  talvesso::TSystemEndWatcher systemEnd;
  QObject::connect(&systemEnd, &talvesso::TSystemEndWatcher::endRequested, &app, [&program] {
    talvesso::ArmSystemEndDeadline();
    program.EndForSystem([] { QCoreApplication::quit(); });
  });
  talvesso::StartScreenshotTour(program);
  program.MainWindow().show();
  return QApplication::exec();
}
