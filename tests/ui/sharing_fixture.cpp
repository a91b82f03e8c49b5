/*
 * Brings up the whole program for the sharing tests and hands out its parts. Start prepares
 * everything the program reads at launch: the backend, the address file naming the network test
 * server, settings holding a free port, and one shared folder with its database row. Only then
 * does it launch the program, wait for start-up, optionally log in, and clear the prompts. Press
 * triggers btnSvrStart and blocks until commandFinished. Requests reads the backend's whole log on
 * each call and filters it by path. RequestCount builds on Requests.
 */
#include "ui/sharing_fixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "ui/common/registry.h"
#include "fileserver/file_server.h"
#include "ui/fileserver/sharing_control.h"
#include "ui/fileserver/transfer_panel.h"
#include "ui/shell/main_window.h"
#include "store/local_databases.h"
#include "store/share_folder_store.h"

namespace talvesso::test {

TSharingBench::~TSharingBench() {
  // A test that leaves sharing on: the program stops its listener as it goes.
  Run.reset();
}

bool TSharingBench::Start(const TSharingOptions& options) {
  if (!Sandbox.StartBackend(options.BackendArgs)) return false;
  Sandbox.PointAtBackend();
  if (options.NetTest) {
    if (!NetTest.Start(options.NetTestArgs)) return false;
    Sandbox.Program.WriteFile("chk_addr.cfg", "127.0.0.1:" + std::to_string(NetTest.Port()) + "\n");
  } else {
    // With no test server started, the address file still names a port, but nothing listens there.
    // The program's check therefore fails to reach it.
    Sandbox.Program.WriteFile("chk_addr.cfg", "127.0.0.1:" + std::to_string(FreePort()) + "\n");
  }

  // Port is chosen before the settings are seeded, so config.Port and bench.Port are equal. Tests
  // compare the listener's port against bench.Port.
  Port = FreePort();
  TServerConfig config;
  config.Name = options.ServerName;
  config.Port = Port;
  config.MaxConn = 10;
  config.PopupClose = 2;
  Sandbox.SeedSettings(config);
  {
    Sandbox.Program.WriteFile("shares/demo/hello.txt", "hello from the demo share\n");
    Sandbox.Program.WriteFile("shares/demo/sub/data.bin", std::string(70000, 'd'));
    TLocalDatabases dbs;
    OpenLocalDatabases(Sandbox.Program.Folder(), dbs);
    TFolderRecord folder;
    folder.Name = "demo";
    // The row's path is the same folder the two files were just written under. Use and Search are
    // both 1, so the folder starts out in use.
    folder.Path = SharedFolder();
    folder.Use = 1;
    folder.Search = 1;
    InsertFolderRow(dbs.DB, folder);
  }

  // These tests stay on loopback: no search for a router on the machine's own network.
  if (!WriteRegString(QStringLiteral("talvesso"), QStringLiteral("upnp"), QStringLiteral("0")))
    return false;

  Run = std::make_unique<TRunningProgram>();
  if (!Run->StartAndShow(Sandbox.Options())) return false;
  if (!Run->WaitStartup()) return false;
  if (options.LogIn) {
    if (!LogInAndWait(Main().Account(), kDemoId, kDemoPassword)) return false;
    if (!Main().Account().LoggedIn()) return false;
  }
  // Start-up and login may already have raised notices. Clearing them here means a test sees only
  // what its own steps produced.
  Run->Prompts.Notices.clear();
  Run->Prompts.Messages.clear();
  return true;
}

TMainWindow& TSharingBench::Main() { return Run->Program.MainWindow(); }
TSharingControl& TSharingBench::Sharing() { return Run->Program.Sharing(); }
TFileServer& TSharingBench::Module() { return Run->Program.FileServer(); }
TTransferPanel& TSharingBench::Panel() { return Run->Program.TransferPanel(); }

void TSharingBench::Press() {
  // The command runs on the event loop (the check and the requests on workers): wait for its
  // end, as a member waits for the button to come back.
  QSignalSpy finished(&Sharing(), &TSharingControl::commandFinished);
  Main().btnSvrStart->trigger();
  if (finished.isEmpty()) QVERIFY(finished.wait(240000));
}

bool TSharingBench::Listening() { return Module().Listening(); }

QJsonArray TSharingBench::Requests(const QString& path) const {
  QJsonArray matching;
  // Every call fetches the full log again. Entries keep the backend's order, so index 0 is the
  // earliest request for that path.
  const QJsonArray log =
      QJsonDocument::fromJson(QByteArray::fromStdString(Sandbox.Backend.Get("_log"))).array();
  for (const QJsonValue& entry : log) {
    if (entry.toObject().value(QStringLiteral("path")).toString() == path) matching.append(entry);
  }
  return matching;
}

std::vector<std::string> TSharingBench::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& message : Run->Prompts.Messages) texts.push_back(message.Text);
  return texts;
}

std::vector<std::string> TSharingBench::NoticeLines() const {
  std::vector<std::string> lines;
  // Only Line1 of each notice is collected; its other fields are ignored here.
  for (const auto& notice : Run->Prompts.Notices) lines.push_back(notice.Line1);
  return lines;
}

QString QueryValue(const QJsonValue& entry, const QString& name) {
  // A missing "query" object or a missing name both give an empty string.
  return entry.toObject().value(QStringLiteral("query")).toObject().value(name).toString();
}

}  // namespace talvesso::test
