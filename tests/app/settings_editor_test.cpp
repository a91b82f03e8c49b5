/*
 * Exercises the settings editor, which checks the value typed for a key, writes accepted values
 * either into the whole server record through a settings row or into single named registry values,
 * and then tells its change listeners. Most cases build a fresh TEditorParts, so each one starts
 * from the same record (name "old", port 7000, 20 connections, popup 3) and an empty registry. A
 * port-check function decides whether a port is taken and what port 0 turns into. The dialog path
 * runs DialogValues, then CheckDialog, which may rewrite the port, then StoreDialog. The last two
 * tests drive the database-backed row and the ini-backed registry on real files.
 */
#include "app/settings_editor.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <map>
#include <optional>
#include <string>

#include "app/edit_texts.h"
#include "app/registry_values.h"
#include "app/settings_row.h"
#include "portmap/upnp_choice.h"
#include "store/local_databases.h"
#include "store/server_config_store.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

// Keeps the last record saved and counts the saves, so tests can assert that a refusal wrote
// nothing and that one Set wrote the record once.
class TMemoryRow : public TSettingsRow {
 public:
  TServerConfig Load() override { return Stored; }
  void Save(const TServerConfig& config) override {
    Stored = config;
    ++Saves;
  }
  TServerConfig Stored;
  int Saves = 0;
};

// A map-backed registry whose Read gives nullopt for names that were never written; setting Broken
// makes each Write return false and leaves the map unchanged.
class TMemoryRegistry : public TRegistryValues {
 public:
  std::optional<std::string> Read(const std::string& name) const override {
    auto it = Values.find(name);
    return it == Values.end() ? std::nullopt : std::optional(it->second);
  }
  bool Write(const std::string& name, const std::string& value) override {
    if (Broken) return false;
    Values[name] = value;
    return true;
  }
  std::map<std::string, std::string> Values;
  bool Broken = false;
};

// A port check that treats 4000 as taken and hands out 5555 for "any port".
int32_t FakeCheck(int32_t port, std::string* error) {
  // 4000 is refused with -1 and a message, and 0 becomes 5555, the number the expected auto-set
  // messages name; any other port passes unchanged, so 8123 gives 8123.
  if (port == 4000) {
    *error = "4000 is taken";
    return -1;
  }
  return port == 0 ? 5555 : port;
}

// A settings record with a name and a port, kept in memory.
struct TEditorParts {
  // Seeds the record through settings.Update; the refused cases below expect exactly these seed
  // values to remain stored.
  TEditorParts() {
    settings.Update([](TServerConfig& c) {
      c.Name = "old";
      c.Port = 7000;
      c.MaxConn = 20;
      c.PopupClose = 3;
      c.UserID = "member";
    });
  }
  TSettings settings;
  TMemoryRow row;
  TMemoryRegistry registry;
  // Declared last because members are built in declaration order, so settings, row and registry
  // already exist when the editor takes references to them.
  TSettingsEditor editor{settings, row, registry, FakeCheck};
};

// Lets TEST_F bodies use settings, row, registry and editor as plain members.
struct TEditorFixture : TEditorParts, ::testing::Test {};

TEST_F(TEditorFixture, SetChecksEachKeyAndStoresOnlyWhatItAccepts) {
  struct TCase {
    std::string Key, Value;
    bool Ok;
    std::string Message;  // expected message; empty: none
    std::string Stored;   // the key's value afterwards
  };
  // Trimming, auto-chosen ports and switch words are all covered: port "0" and "" both become 5555
  // with the auto-set message. "123456" and "-1" count as not a number rather than as out of
  // range. Switches accept "off" and "YES" and store "0" and "1". A refused upnp or upload-auto
  // still reads "1" because nothing has been stored for it.
  const TCase cases[] = {
      {"name", "  새 서버  ", true, "", "새 서버"},
      {"name", "   ", false, edit_text::kNameRequired, "old"},
      {"name", "two\nlines", false, edit_text::kBadCharacters, "old"},
      {"port", "8123", true, "", "8123"},
      {"port", "0", true, "포트번호가 5555번으로 자동설정 되었습니다", "5555"},
      {"port", "", true, "포트번호가 5555번으로 자동설정 되었습니다", "5555"},
      {"port", "4000", false, "4000 is taken", "7000"},
      {"port", "80a", false, edit_text::kPortNotNumber, "7000"},
      {"port", "123456", false, edit_text::kPortNotNumber, "7000"},
      {"port", "-1", false, edit_text::kPortNotNumber, "7000"},
      {"max-connections", "1", true, "", "1"},
      {"max-connections", "50", true, "", "50"},
      {"max-connections", "0", false, edit_text::kMaxConnRange, "20"},
      {"max-connections", "51", false, edit_text::kMaxConnRange, "20"},
      {"popup-close", "5", true, "", "5"},
      {"popup-close", "1", false, edit_text::kPopupCloseRange, "3"},
      {"auto-login", "off", true, "", "0"},
      {"auto-share", "YES", true, "", "1"},
      {"auto-port", "maybe", false, edit_text::kSwitchValue, "0"},
      {"upnp", "0", true, "", "0"},
      {"upnp", "2", false, edit_text::kSwitchValue, "1"},
      {"upload-limit", "512", true, "", "512"},
      {"upload-limit", "4194304", false, edit_text::kUploadLimitRange, "0"},
      {"upload-limit", "1.5", false, edit_text::kUploadLimitRange, "0"},
      {"upload-auto", "off", true, "", "0"},
      {"upload-auto", "2", false, edit_text::kSwitchValue, "1"},
      {"web-port", "8088", true, "", "8088"},
      {"web-port", "70000", false, edit_text::kWebPortRange, "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key + "=" + c.Value);
    // A fresh set of parts for each case keeps an accepted value from changing what later cases
    // compare against.
    TEditorParts fresh;
    const TEditResult result = fresh.editor.Set(c.Key, c.Value);
    EXPECT_EQ(result.Ok, c.Ok);
    EXPECT_EQ(result.Message, c.Message);
    // Values() is read for every key listed, including registry-backed keys that have never been
    // written.
    EXPECT_EQ(fresh.editor.Values().at(c.Key), c.Stored);
    // On a refusal, Key names the field and neither the row nor the registry is touched.
    if (!c.Ok) {
      EXPECT_EQ(result.Key, c.Key);
      EXPECT_EQ(fresh.row.Saves, 0);
      EXPECT_TRUE(fresh.registry.Values.empty());
    }
  }
}

TEST_F(TEditorFixture, AStoredFieldSavesTheWholeRecordAndTellsListeners) {
  std::vector<std::string> changed;
  editor.AddChangeListener([&](const std::string& key) { changed.push_back(key); });
  ASSERT_TRUE(editor.Set("max-connections", "7").Ok);
  ASSERT_TRUE(editor.Set("upload-limit", "64").Ok);
  // Only max-connections goes to the row, so there is one save; upload-limit goes to the registry
  // under the underscored name "upload_limit". The saved record carries the untouched fields
  // along, and listeners get the dashed key names in the order they were set.
  EXPECT_EQ(row.Saves, 1);
  EXPECT_EQ(row.Stored.MaxConn, 7);
  EXPECT_EQ(row.Stored.Name, "old");  // the other fields go along
  EXPECT_EQ(row.Stored.UserID, "member");
  EXPECT_EQ(registry.Values.at("upload_limit"), "64");
  EXPECT_EQ(editor.UploadLimitKBps(), 64u);
  EXPECT_EQ(changed, (std::vector<std::string>{"max-connections", "upload-limit"}));
  // An unknown key is refused.
  EXPECT_FALSE(editor.Set("colour", "red").Ok);
}

TEST_F(TEditorFixture, AnUnwritableRegistryIsRefusedNotReportedAsStored) {
  // Write now returns false, and the editor has to report kRegistryUnwritable instead of Ok.
  registry.Broken = true;
  const TEditResult result = editor.Set("web-port", "8088");
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Message, edit_text::kRegistryUnwritable);
}

TEST_F(TEditorFixture, ThePortTheRunningListenerHoldsIsNotTaken) {
  // The check would refuse 4000; the listener that holds it is the program's own.
  editor.SetListeningPort([] { return 4000; });
  EXPECT_TRUE(editor.Set("port", "4000").Ok);
  EXPECT_EQ(row.Stored.Port, 4000);
}

TEST_F(TEditorFixture, DialogChecksTheNameBeforeThePortAndTakesTheBoundPort) {
  // With an empty registry the dialog shows Upnp and UploadAuto as on.
  TDialogSettings values = editor.DialogValues();
  EXPECT_EQ(values.Name, "old");
  EXPECT_EQ(values.Port, 7000);
  EXPECT_TRUE(values.Upnp);
  EXPECT_TRUE(values.UploadAuto) << "nothing stored: the automatic mode is on";

  values.Name = " ";
  values.Port = 4000;
  // Both the name and the port are wrong here; only the name is reported, which shows the order of
  // the checks.
  TEditResult result = editor.CheckDialog(values);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Key, "name");
  EXPECT_EQ(result.Message, edit_text::kNameRequired);

  values.Name = " 서버 ";
  result = editor.CheckDialog(values);
  EXPECT_EQ(result.Key, "port");
  EXPECT_EQ(result.Message, "4000 is taken");

  // CheckDialog writes the chosen port back into values: 0 becomes 5555, and the message names it.
  values.Port = 0;
  result = editor.CheckDialog(values);
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(values.Port, 5555);
  EXPECT_EQ(result.Message, "포트번호가 5555번으로 자동설정 되었습니다");

  values.Upnp = false;
  values.UploadAuto = false;
  values.AutoShare = false;
  // Stores the trimmed name, the port and AutoShare into the row, and upnp and upload_auto as "0"
  // into the registry; the later getters read the new values.
  editor.StoreDialog(values);
  EXPECT_EQ(row.Stored.Name, "서버");
  EXPECT_EQ(row.Stored.Port, 5555);
  EXPECT_EQ(row.Stored.AutoShare, 0);
  EXPECT_EQ(registry.Values.at("upnp"), "0");
  EXPECT_FALSE(editor.UpnpAllowed());
  EXPECT_EQ(registry.Values.at("upload_auto"), "0");
  EXPECT_FALSE(editor.UploadAutomatic());
  EXPECT_FALSE(editor.DialogValues().UploadAuto);
}

TEST_F(TEditorFixture, DialogUploadLimitIsCheckedBeforeThePortAndStoredAsANumber) {
  struct TCase {
    std::string Typed;
    bool Ok;
    std::string Stored;  // the registry value after the store; "" when refused
  };
  // Spaces and leading zeros are normalised (" 512 " to "512", "007" to "7"); 4194303 is the
  // largest value accepted, and an empty box is refused.
  const std::vector<TCase> cases = {
      {"0", true, "0"},          {" 512 ", true, "512"}, {"007", true, "7"},
      {"4194303", true, "4194303"}, {"4194304", false, ""}, {"", false, ""},
      {"12a", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("typed '" + c.Typed + "'");
    TEditorParts fresh;
    TDialogSettings values = fresh.editor.DialogValues();
    EXPECT_EQ(values.UploadLimit, "0");  // nothing stored yet: no limit
    values.UploadLimit = c.Typed;
    // With the port always refused, Key shows which check ran first: a bad limit reports
    // upload-limit, and a good one lets the check reach the port.
    values.Port = 4000;  // taken: only reached once the limit passes
    const TEditResult result = fresh.editor.CheckDialog(values);
    EXPECT_FALSE(result.Ok);
    if (!c.Ok) {
      EXPECT_EQ(result.Key, "upload-limit");
      EXPECT_EQ(result.Message, edit_text::kUploadLimitRange);
      EXPECT_TRUE(fresh.registry.Values.empty());
      continue;
    }
    EXPECT_EQ(result.Key, "port");
    values.Port = 7000;
    ASSERT_TRUE(fresh.editor.CheckDialog(values).Ok);
    fresh.editor.StoreDialog(values);
    EXPECT_EQ(fresh.registry.Values.at("upload_limit"), c.Stored);
    EXPECT_EQ(fresh.editor.DialogValues().UploadLimit, c.Stored);
  }
}

// StoreDialog handed an out-of-range limit that was never checked keeps the stored 300.
TEST_F(TEditorFixture, DialogStoreKeepsTheStoredLimitWhenHandedAnUncheckedOne) {
  ASSERT_TRUE(editor.Set("upload-limit", "300").Ok);
  TDialogSettings values = editor.DialogValues();
  values.UploadLimit = "99999999";
  editor.StoreDialog(values);
  EXPECT_EQ(editor.UploadLimitKBps(), 300u);
}

// With a blank name the dialog opens with an empty name and port 0, and with AutoLogin, AutoShare
// and AutoPort on even though AutoLogin was stored as 0.
TEST_F(TEditorFixture, WithoutANameTheDialogOpensWithEmptyBoxesAndEverySwitchOn) {
  settings.Update([](TServerConfig& c) {
    c.Name = "  ";
    c.AutoLogin = 0;
  });
  const TDialogSettings values = editor.DialogValues();
  EXPECT_EQ(values.Name, "");
  EXPECT_EQ(values.Port, 0);
  EXPECT_TRUE(values.AutoLogin && values.AutoShare && values.AutoPort);
}

// The databases are opened in a temporary folder, the row's record is loaded into settings, and
// the registry is an ini file under config; the editor gets no check function here.
TEST(SettingsEditorOnFiles, RowAndRegistryReachTheFilesTheProgramReads) {
  test::TTempDir dir;
  TLocalDatabases databases;
  ASSERT_EQ(OpenLocalDatabases(dir.Folder(), databases), TOpenResult::Ok);
  TDatabaseSettingsRow row(databases);
  TSettings settings;
  settings.Replace(row.Load());
  const std::string registryFile = (dir.Path() / "config" / "talvesso.conf").string();
  TIniRegistryValues registry(registryFile);
  TSettingsEditor editor(settings, row, registry);  // the real port check

  // A port another program listens on is refused with the check's words.
  asio::io_context io;
  // Binding to port 0 gets a free port from the system, and the acceptor keeps it held while in
  // scope, so the check sees it as taken and its message must contain the number.
  asio::ip::tcp::acceptor taken(io, {asio::ip::tcp::v4(), 0});
  const int takenPort = taken.local_endpoint().port();
  const TEditResult refused = editor.Set("port", std::to_string(takenPort));
  EXPECT_FALSE(refused.Ok);
  EXPECT_NE(refused.Message.find(std::to_string(takenPort)), std::string::npos);

  ASSERT_TRUE(editor.Set("name", "파일창고").Ok);
  // "0" lets the check pick a port; the port read back from the database has to appear in the
  // message.
  const TEditResult chosen = editor.Set("port", "0");
  ASSERT_TRUE(chosen.Ok);
  ASSERT_TRUE(editor.Set("upnp", "off").Ok);

  TServerConfig stored;
  // Reads the database directly, which shows the row reached the file.
  LoadServerConfig(databases.DB, stored);
  EXPECT_EQ(stored.Name, "파일창고");
  EXPECT_GT(stored.Port, 0);
  EXPECT_NE(chosen.Message.find(std::to_string(stored.Port)), std::string::npos);
  // The agent's own reader of the router choice sees the same file.
  EXPECT_FALSE(ReadUpnpAllowed(registryFile));
}

// On files, a write replaces an existing line in place and appends a new key at the end of
// [General], before the blank line. Keys in other sections are invisible to Read.
TEST(IniRegistryValues, WriteKeepsTheOtherLinesAndReadsOnlyTheGeneralSection) {
  test::TTempDir dir;
  // On Windows the location names a key under HKEY_CURRENT_USER: the same reads and writes,
  // without a file to look into.
#ifndef _WIN32
  const auto file = dir.WriteFile("talvesso.conf",
                                  "[General]\ndir=/opt/talvesso\nupnp=1\n\n[other]\nweb_port=1\n");
  TIniRegistryValues registry(file.string());
  EXPECT_EQ(registry.Read("dir"), "/opt/talvesso");
#else
  TIniRegistryValues registry((dir.Path() / "talvesso.conf").string());
#endif
  // web_port exists only under [other], so it reads as absent.
  EXPECT_EQ(registry.Read("web_port"), std::nullopt);

  ASSERT_TRUE(registry.Write("upnp", "0"));
  ASSERT_TRUE(registry.Write("web_port", "8088"));
  EXPECT_EQ(registry.Read("upnp"), "0");
  EXPECT_EQ(registry.Read("web_port"), "8088");
#ifndef _WIN32
  EXPECT_EQ(test::ReadWholeFile(file),
            "[General]\ndir=/opt/talvesso\nupnp=0\nweb_port=8088\n\n[other]\nweb_port=1\n");

  // No file yet (first run of the command line): it is made, with its folder.
  TIniRegistryValues fresh((dir.Path() / "new" / "talvesso.conf").string());
  // The first Write creates both the missing folder and the file.
  ASSERT_TRUE(fresh.Write("upload_limit", "100"));
  EXPECT_EQ(test::ReadWholeFile(dir.Path() / "new" / "talvesso.conf"),
            "[General]\nupload_limit=100\n");
  EXPECT_EQ(fresh.Read("upload_limit"), "100");
#endif
}

}  // namespace
}  // namespace talvesso
