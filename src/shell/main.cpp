// The process entry: one running copy, the windows, the event loop.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

#include "common/artwork.h"
#include "shell/frmain.h"
#include "shell/screenshot_tour.h"
#include "shell/server_program.h"

namespace {

int QuitPipe[2] = {-1, -1};

// SIGTERM and SIGINT (logout, shutdown, Ctrl+C) end the program like its own exit does, so
// the port forwarded on the router is removed on the way out. The handler only writes a byte;
// the event loop does the rest.
void QuitOnSignals() {
  if (pipe(QuitPipe) != 0) return;
  auto* notifier = new QSocketNotifier(QuitPipe[0], QSocketNotifier::Read, qApp);
  // exit, not quit: quit asks the windows first, and the main window only hides while sharing.
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::exit(0); });
  const auto handler = [](int) { [[maybe_unused]] auto n = write(QuitPipe[1], "q", 1); };
  std::signal(SIGTERM, handler);
  std::signal(SIGINT, handler);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("talvesso-server"));
  talvesso::InitArtwork();
  talvesso::UseKoreanFont();
  QuitOnSignals();

  talvesso::TServerProgram program;
  if (!program.Start()) return 1;
  talvesso::StartScreenshotTour(program);
  program.MainWindow().show();
  return QApplication::exec();
}
