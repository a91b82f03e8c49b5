/*
 * Sets up each Qt shell test and drives its waits. TShellSandbox sends QSettings into its own
 * config folder, starts the backend with the demo member, writes the address file and the settings
 * row, and reads the backend's "_log" JSON back as request paths and query values. TRunningProgram
 * starts the program, shows the main window and records the start-up signal. The wait helpers spin
 * the event loop through QTest::qWaitFor with fixed limits and report false, or -1, on a timeout.
 */
#include "ui/shell_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "ui/shell/main_window.h"
#include "store/local_databases.h"
#include "store/server_config_store.h"

namespace talvesso::test {

// The native user-scope settings path is process-wide, so it is set when the sandbox is built,
// before any program reads its settings.
TShellSandbox::TShellSandbox() {
  // The registry file of this test lives in the sandbox.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(Config.Folder()));
}

// The member is passed as id:password:pno:points, here "demo:pa#ss 1:1001:25000". Any extra
// arguments follow it.
bool TShellSandbox::StartBackend(const std::vector<std::string>& args) {
  std::vector<std::string> all{"--member", std::string(kDemoId) + ":" + kDemoPassword + ":" +
                                               std::to_string(kDemoPNo) + ":" +
                                               std::to_string(kDemoPoints)};
  all.insert(all.end(), args.begin(), args.end());
  return Backend.Start(all);
}

// The base URL is written with a trailing newline.
void TShellSandbox::PointAtBackend() { PointAt(Backend.BaseUrl() + "\n"); }

void TShellSandbox::PointAt(const std::string& address) {
  Program.WriteFile("svr_addr.cfg", address);
}

// The given config replaces whatever row the load put in place.
void TShellSandbox::SeedSettings(const TServerConfig& config) {
  TLocalDatabases dbs;
  OpenLocalDatabases(Program.Folder(), dbs);
  TServerConfig loaded;
  LoadServerConfig(dbs.DB, loaded);  // inserts the row
  SaveServerConfig(dbs.DB, config);
}

// A fresh database handle is opened on each call, so the result reflects what is stored at that
// moment.
TServerConfig TShellSandbox::StoredSettings() {
  TLocalDatabases dbs;
  OpenLocalDatabases(Program.Folder(), dbs);
  TServerConfig loaded;
  LoadServerConfig(dbs.DB, loaded);
  return loaded;
}

TStartOptions TShellSandbox::Options() const {
  TStartOptions options;
  options.ProgramFolder = QString::fromStdString(Program.Folder());
  options.LockFolder = QString::fromStdString(Lock.Folder());
  return options;
}

// The log is fetched again on every call. A reply that is not a JSON array gives an empty array,
// so both helpers then return empty lists.
static QJsonArray BackendLog(const TDevBackend& backend) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(backend.Get("_log"))).array();
}

QStringList TShellSandbox::BackendPaths() const {
  QStringList paths;
  for (const QJsonValue& entry : BackendLog(Backend)) {
    paths << entry.toObject().value(QStringLiteral("path")).toString();
  }
  return paths;
}

// There is one value for each matching request, in log order. A request without that query name
// adds an empty string, so the list length equals the request count.
QStringList TShellSandbox::BackendQueryValues(const QString& path, const QString& name) const {
  QStringList values;
  for (const QJsonValue& entry : BackendLog(Backend)) {
    const QJsonObject object = entry.toObject();
    if (object.value(QStringLiteral("path")).toString() != path) continue;
    values << object.value(QStringLiteral("query")).toObject().value(name).toString();
  }
  return values;
}

// The connection is made before show() so startupFinished cannot be missed. Its context is the
// window, and the lambda captures this, so the TRunningProgram has to outlive the window.
bool TRunningProgram::StartAndShow(const TStartOptions& options) {
  if (!Program.Start(options)) return false;
  TMainWindow& main = Program.MainWindow();
  QObject::connect(&main, &TMainWindow::startupFinished, &main, [this] { StartupDone = true; });
  main.show();
  return QTest::qWaitFor([&main] { return main.FirstShowDone(); }, 5000);
}

bool TRunningProgram::WaitStartup() {
  return QTest::qWaitFor([this] { return StartupDone; }, 15000);
}

bool LogInAndWait(TAccountFlow& account, const std::string& id, const std::string& password,
                  bool interactive) {
  bool ended = false;
  account.LogIn(interactive, id, password, [&ended] { ended = true; });
  return QTest::qWaitFor([&ended] { return ended; }, 15000);
}

bool WaitLoginEnded(TAccountFlow& account) {
  return QTest::qWaitFor([&account] { return !account.LoggingIn(); }, 15000);
}

// Dialog codes are 0 or more, so -1 marks both "not yet answered" and a timeout.
int AskAndWait(TLoginDialog& dialog, const std::string& id, const std::string& password) {
  int answer = -1;
  dialog.Ask(id, password, [&answer](int code, std::string, std::string) { answer = code; });
  if (!QTest::qWaitFor([&answer] { return answer >= 0; }, 15000)) return -1;
  return answer;
}

// The main window's panel tab bar is recognised as the only one with exactly three tabs. If none
// has three, the result is an empty string.
QString ActivePanel(QWidget* mainWindow) {
  for (QTabBar* bar : mainWindow->findChildren<QTabBar*>()) {
    if (bar->count() == 3) return bar->tabText(bar->currentIndex());
  }
  return {};
}

// The poll timer is a child of the widget, so it dies with the widget if that is never shown. On
// the first visible tick it stops and deletes itself before running the action, which therefore
// runs at most once. Modal dialogs need this because the caller is blocked inside exec().
void WhenShown(QWidget* widget, std::function<void()> action) {
  auto* poll = new QTimer(widget);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, widget, [widget, poll, action] {
    if (!widget->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action();
  });
  poll->start();
}

}  // namespace talvesso::test
