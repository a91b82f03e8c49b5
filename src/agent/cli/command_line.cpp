/*
 * Reads the agent's command line with CLI11 and either hands control back to run the agent or
 * carries out one verb and returns its exit status. Every option and flag writes into one TVerbs
 * value during parsing, and the verb handlers read it afterwards. Most verbs first send a JSON
 * request over the control socket through AskAgent. Only when no agent answers do they open the
 * stored settings through TStoredProgram, which fails while another program holds them. Share,
 * reload and web have no stored fallback and report that no agent runs.
 */
#include "agent/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "agent/agent_program.h"
#include "agent/cli/control_requests.h"
#include "agent/cli/control_socket.h"
#include "agent/cli/password_input.h"
#include "agent/cli/settings_rules.h"
#include "agent/session_autostart.h"
#include "app/stored_program.h"
#include "agent/cli/web_seam.h"
#include "app/account_texts.h"
#include "app/backend_client.h"
#include "app/settings_editor.h"
#include "common/program_folder.h"
#include "common/trim.h"
#include "platform/autostart.h"
#include "platform/paths.h"

namespace talvesso {

namespace {

using nlohmann::json;

// The help text CLI11 prints above the options; the exit statuses it lists are the user's only
// description of the codes the handlers below return.
constexpr const char* kDescription =
    "Shares the member's folders without a display. Without a verb the agent runs, with the\n"
    "settings stored in the program folder (as the desktop program keeps them); it logs to\n"
    "stderr and ends on SIGTERM or SIGINT; SIGHUP reads the settings again.\n"
    "With a verb it steers the running agent through its control socket, or changes the\n"
    "stored settings when no agent runs (never while the desktop program runs).\n"
    "\n"
    "On Windows, --tray puts an icon in the notification area (open the page, start or stop\n"
    "sharing, quit) and lets go of a console window made for the agent alone; closing the\n"
    "console, logging off and shutting down end the agent in order.\n"
    "\n"
    "Agent exit statuses: 0 ended, 2 bad command line, 3 another copy runs, 4 unusable\n"
    "settings, 5 sharing did not start by itself, 6 the stored login was refused.\n"
    "Verb exit statuses: 0 done (status: sharing), 1 failed (status: not sharing), 2 refused\n"
    "value or bad command line, 3 no agent running (or the desktop program holds the\n"
    "settings), 4 unusable settings.";

// The one place CLI11 parses into. The folders add flags (Adult, NoSearch, Paused) are plain
// values, while folders set uses a pair of Set flags per property so that "not given" stays apart
// from "turned off".
struct TVerbs {
  std::string Folder;
  std::string Id;
  bool PasswordStdin = false;
  bool Json = false;
  // Whether KEY or VALUE was given is read from the option counts in RunCommandLine, not from
  // emptiness, so an empty VALUE can still be set.
  std::string Key, Value;
  std::string ShareAction;
  std::string AutostartSwitch;
  // folders
  std::string FolderName, FolderPath, NewName, NewPath;
  bool Adult = false, NoSearch = false, Paused = false;
  bool SetAdult = false, SetNoAdult = false, SetSearch = false, SetNoSearch = false,
       SetPaused = false, SetResume = false;
};

// An empty --folder resolves the way the desktop program does; a given one is made absolute
// against the working directory. Either way the result ends in '/': "../data/" typed in /home/u/x
// becomes "/home/u/data/", and lexically_normal keeps its trailing separator, so no second one is
// added.
std::string ProgramFolderOf(const std::string& given) {
  std::string folder = given.empty()
                           ? ResolveProgramFolder(ExecutableFolder())
                           : std::filesystem::absolute(given).lexically_normal().string();
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The answer's message on stdout (done) or stderr (refused).
int Tell(const TControlResult& result) {
  // An empty message prints nothing. A refusal maps to kVerbRefused; callers that report refusals
  // as plain failure (Login, Share) remap it.
  if (!result.Message.empty()) (result.Ok ? std::cout : std::cerr) << result.Message << "\n";
  return result.Ok ? kVerbOk : kVerbRefused;
}

// Missing fields read as not ok with no message, so an answer without "ok" counts as a refusal.
TControlResult FromAnswer(const json& answer) {
  return {answer.value("ok", false), answer.value("message", "")};
}

// The stored settings for a verb without a running agent; nothing (and the exit status in
// `status`) when they cannot be had.
std::unique_ptr<TStoredProgram> OpenStored(const std::string& folder, int& status) {
  // The status is written only on failure, so each caller sets it to kVerbOk before the call and
  // returns it when nothing comes back.
  auto stored = std::make_unique<TStoredProgram>();
  std::string error;
  switch (stored->Open(folder, {}, &error)) {
    case TStoredProgram::TOpen::Ok:
      return stored;
    case TStoredProgram::TOpen::Locked:
      std::cerr << "the desktop program (or an agent that is still starting) holds the settings: "
                   "close it first, or try again in a moment\n";
      status = kVerbNoAgent;
      return nullptr;
    case TStoredProgram::TOpen::Unusable:
      std::cerr << error << "\n";
      status = kVerbUnusable;
      return nullptr;
  }
  return nullptr;
}

// One tab-separated line per folder, e.g. "music\t/home/u/Music\t1024 bytes paused no-search". A
// missing in_use or searchable field counts as true, so no flag is shown for it.
void PrintFolders(const json& folders) {
  if (folders.empty()) {
    std::cout << "no shared folders (add one: talvesso-agent folders add NAME PATH)\n";
    return;
  }
  for (const json& f : folders) {
    std::string flags;
    if (!f.value("in_use", true)) flags += " paused";
    if (f.value("adult", false)) flags += " adult";
    if (!f.value("searchable", true)) flags += " no-search";
    std::cout << f.value("name", "") << "\t" << f.value("path", "") << "\t"
              << f.value("bytes", int64_t{0}) << " bytes" << flags << "\n";
  }
}

void PrintSettings(const std::map<std::string, std::string>& settings) {
  // Keys are printed in TSettingsEditor::Keys order, not map order. A key the map lacks prints as
  // "key=", and map entries outside Keys are not printed.
  for (const std::string& key : TSettingsEditor::Keys()) {
    const auto it = settings.find(key);
    std::cout << key << "=" << (it == settings.end() ? "" : it->second) << "\n";
  }
}

// "yes (checked 2026-12-13T08:01:02Z, port 4100)", "no: <why> (checked ...)", "not checked yet".
std::string ReachableLine(const json& reachable) {
  const std::string state = reachable.value("state", "");
  // Any state other than the two checked ones, including a missing one, reads as not checked. The
  // "(checked ..., port N)" part appears only when checked_at is a string, and the port defaults
  // to 0.
  if (state != "reachable" && state != "unreachable") return "not checked yet";
  std::string line = state == "reachable" ? "yes" : "no";
  const std::string problem = reachable.value("problem", "");
  if (!problem.empty()) line += ": " + problem;
  const json at = reachable.value("checked_at", json());
  if (at.is_string()) {
    line += " (checked " + at.get<std::string>() + ", port " +
            std::to_string(reachable.value("port", 0)) + ")";
  }
  return line;
}

// "UPnP, outside port 4100", "failed: <why>", "off", "none".
std::string RouterLine(const json& router) {
  // Only "mapped" and "failed" are reworded; any other state, or "none" when it is missing, is
  // printed as it stands.
  const std::string state = router.value("state", "none");
  if (state == "mapped") {
    return router.value("method", "") + ", outside port " +
           std::to_string(router.value("external_port", 0));
  }
  if (state == "failed") return "failed: " + router.value("problem", "");
  return state;
}

// The exit status follows "sharing" in both modes. The JSON form dumps the whole object indented
// by 2, including the "running" field Status adds.
int PrintStatus(const json& status, bool asJson) {
  const bool sharing = status.value("sharing", false);
  if (asJson) {
    std::cout << status.dump(2) << "\n";
  } else {
    const std::string member = status.value("member", "");
    std::cout << "member: " << (member.empty() ? "(not logged in)" : member);
    // Points are shown only for a logged-in member.
    if (!member.empty()) std::cout << ", points " << status.value("points", int64_t{0});
    std::cout << "\nsharing: " << (sharing ? "yes" : "no");
    if (status.value("starting", false)) std::cout << " (a start or stop is under way)";
    std::cout << ", port " << status.value("port", 0);
    std::cout << "\nreachable from outside: " << ReachableLine(status.value("reachable", json::object()))
              << "\nrouter forwarding: " << RouterLine(status.value("router", json::object()))
              << "\npeers: " << status.value("peers", 0)
              << "\nbytes sent today: " << status.value("bytes_today", uint64_t{0})
              << "\nfolders: " << status.value("folders", 0) << "\n";
    const std::string error = status.value("last_error", "");
    if (!error.empty()) std::cout << "last error: " << error << "\n";
  }
  return sharing ? kVerbOk : kVerbFailed;
}

// On failure the reader's reason goes to stderr and nullopt comes back.
std::optional<std::string> AskPassword(bool fromStdin, const std::string& prompt) {
  std::string error;
  auto password = fromStdin ? ReadPasswordFromStdin(&error) : ReadPasswordFromTerminal(prompt, &error);
  if (!password) std::cerr << error << "\n";
  return password;
}

int Login(const TVerbs& v, const std::string& folder, const std::string& socket) {
  // Both ID and password lose surrounding blanks, so "  pw " logs in as "pw" on both the agent
  // path and the stored path.
  const std::string id = TrimBlanks(v.Id);
  if (id.empty()) {
    std::cerr << "login needs the member ID\n";
    return kVerbRefused;
  }
  auto typed = AskPassword(v.PasswordStdin, "password for " + id + ": ");
  if (!typed) return kVerbRefused;
  const std::string password = TrimBlanks(*typed);
  // An answer means an agent runs, and it does the login itself. Any refusal from it is reported
  // as kVerbFailed, not kVerbRefused.
  if (auto answer = AskAgent(socket, {{"verb", "login"}, {"id", id}, {"password", password}})) {
    const int status = Tell(FromAnswer(*answer));
    if (status == kVerbOk) std::cout << "logged in as " << id << "; automatic login is on\n";
    return status == kVerbOk ? kVerbOk : kVerbFailed;
  }
  // No agent answered: log in against the backend directly. The login is stored only after the
  // backend accepts it.
  int status = kVerbOk;
  auto stored = OpenStored(folder, status);
  if (!stored) return status;
  TServiceBackend backend(ReadBaseUrl(folder));
  const TLoginAnswer answer = backend.LogIn(id, password);
  // Empty means no reply came at all, which is told apart from a refused ID or password.
  if (answer.Empty) {
    std::cerr << kNoConnection << "\n";
    return kVerbFailed;
  }
  if (!answer.Ok) {
    std::cerr << kCheckIdPassword << "\n";
    return kVerbFailed;
  }
  stored->StoreLogin(id, password);
  std::cout << "logged in as " << id << "; stored, automatic login is on\n";
  return kVerbOk;
}

int Logout(const std::string& folder, const std::string& socket) {
  if (auto answer = AskAgent(socket, {{"verb", "logout"}})) {
    // Unlike Login, the agent's refusal keeps Tell's kVerbRefused.
    const int status = Tell(FromAnswer(*answer));
    if (status == kVerbOk) std::cout << "logged out; the stored password is removed\n";
    return status;
  }
  int status = kVerbOk;
  auto stored = OpenStored(folder, status);
  if (!stored) return status;
  stored->ForgetLogin();
  std::cout << "the stored password is removed; automatic login is off\n";
  return kVerbOk;
}

int Folders(const std::string& action, const TVerbs& v, const std::string& folder,
            const std::string& socket) {
  // The request is built before the agent is asked, and the stored path reuses it. Add reads back
  // request["folder"] through FolderFromJson, and set applies the same `changes` object, so both
  // paths see one conversion.
  json request;
  json changes = json::object();
  if (action == "list") {
    request = {{"verb", "folders"}};
  } else if (action == "add") {
    TControlFolder added{.Name = v.FolderName, .Path = v.FolderPath, .InUse = !v.Paused,
                         .Adult = v.Adult, .Searchable = !v.NoSearch};
    // A relative path counts from where the command was typed.
    if (!added.Path.empty())
      added.Path = std::filesystem::absolute(added.Path).lexically_normal().string();
    request = {{"verb", "folder-add"}, {"folder", FolderJson(added)}};
  } else if (action == "remove") {
    request = {{"verb", "folder-remove"}, {"name", v.FolderName}};
  } else {
    // Only given options enter `changes`. The excludes() pairs in RunCommandLine keep at most one
    // of each pair set. An empty --name or --path means unchanged, so neither can be set to empty
    // here.
    if (!v.NewName.empty()) changes["name"] = v.NewName;
    if (!v.NewPath.empty())
      changes["path"] = std::filesystem::absolute(v.NewPath).lexically_normal().string();
    if (v.SetAdult) changes["adult"] = true;
    if (v.SetNoAdult) changes["adult"] = false;
    if (v.SetSearch) changes["searchable"] = true;
    if (v.SetNoSearch) changes["searchable"] = false;
    if (v.SetPaused) changes["in_use"] = false;
    if (v.SetResume) changes["in_use"] = true;
    request = {{"verb", "folder-set"}, {"name", v.FolderName}, {"changes", changes}};
  }
  if (auto answer = AskAgent(socket, request)) {
    if (action == "list") {
      // A refused list answer prints its message; an accepted one prints the folders and ignores
      // any message.
      if (!answer->value("ok", false)) return Tell(FromAnswer(*answer));
      PrintFolders(answer->value("folders", json::array()));
      return kVerbOk;
    }
    return Tell(FromAnswer(*answer));
  }
  int status = kVerbOk;
  auto stored = OpenStored(folder, status);
  if (!stored) return status;
  if (action == "list") {
    json list = json::array();
    for (const TFolderRecord& row : stored->Folders().List())
      list.push_back(FolderJson(ToControlFolder(row)));
    PrintFolders(list);
    return kVerbOk;
  }
  if (action == "add") return Tell(AddFolder(stored->Folders(), FolderFromJson(request["folder"])));
  if (action == "remove") return Tell(RemoveFolder(stored->Folders(), v.FolderName));
  // The stored set finds the folder's PNo by name, copies its current record, applies only the
  // given changes and saves it under the old name. That old name is how ChangeFolder finds it even
  // when --name renames it.
  TEditResult refusal;
  const int32_t pno = stored->Folders().Find(v.FolderName, &refusal);
  if (pno < 0) return Tell(ToControlResult(refusal));
  std::optional<TControlFolder> changed;
  for (const TFolderRecord& row : stored->Folders().List())
    if (row.PNo == pno) changed = ToControlFolder(row);
  if (!changed) return Tell(ToControlResult(refusal));
  ApplyFolderChanges(*changed, changes);
  return Tell(ChangeFolder(stored->Folders(), v.FolderName, *changed));
}

int Config(const TVerbs& v, bool hasKey, bool hasValue, const std::string& folder,
           const std::string& socket) {
  // KEY and VALUE set the key; KEY alone shows one value; nothing shows all. CLI11 fills
  // positionals in order, so VALUE without KEY cannot occur.
  if (hasKey && hasValue) {
    if (auto answer = AskAgent(socket, {{"verb", "config-set"}, {"key", v.Key}, {"value", v.Value}}))
      return Tell(FromAnswer(*answer));
    int status = kVerbOk;
    auto stored = OpenStored(folder, status);
    if (!stored) return status;
    return Tell(SetSetting(stored->Editor(), v.Key, v.Value));
  }
  // The settings come from whichever side answers. An unknown KEY is therefore judged against the
  // running agent's map or the stored editor's values, after the read.
  std::map<std::string, std::string> settings;
  if (auto answer = AskAgent(socket, {{"verb", "config"}})) {
    if (!answer->value("ok", false)) return Tell(FromAnswer(*answer));
    settings = answer->value("settings", std::map<std::string, std::string>{});
  } else {
    int status = kVerbOk;
    auto stored = OpenStored(folder, status);
    if (!stored) return status;
    settings = stored->Editor().Values();
  }
  if (!hasKey) {
    PrintSettings(settings);
    return kVerbOk;
  }
  const auto it = settings.find(v.Key);
  if (it == settings.end()) {
    std::cerr << "unknown key " << v.Key << "\n";
    return kVerbRefused;
  }
  std::cout << it->second << "\n";
  return kVerbOk;
}

int Status(bool asJson, const std::string& socket) {
  // Status never falls back to the stored settings. No answer, and an answer that is not ok, both
  // exit with kVerbNoAgent, and --json then prints {"running": false, "sharing": false}.
  const auto answer = AskAgent(socket, {{"verb", "status"}});
  if (!answer) {
    if (asJson) {
      std::cout << json{{"running", false}, {"sharing", false}}.dump(2) << "\n";
    } else {
      std::cout << "no agent running (start it: systemctl --user start talvesso-agent)\n";
    }
    return kVerbNoAgent;
  }
  if (!answer->value("ok", false)) {
    Tell(FromAnswer(*answer));
    return kVerbNoAgent;
  }
  json status = answer->value("status", json::object());
  status["running"] = true;
  return PrintStatus(status, asJson);
}

// Used by the verbs that only the running agent can carry out.
int NeedsAgent(const std::string& what) {
  std::cerr << "no agent running: " << what
            << " needs the running agent (systemctl --user start talvesso-agent)\n";
  return kVerbNoAgent;
}

int Share(const std::string& action, const std::string& socket) {
  // This is the only request given a third argument to AskAgent. A refused start or stop exits
  // with kVerbFailed, so status 1 means sharing did not change.
  const auto answer = AskAgent(socket, {{"verb", "share"}, {"action", action}}, 300);
  if (!answer) return NeedsAgent("share " + action);
  const TControlResult result = FromAnswer(*answer);
  Tell(result);
  return result.Ok ? kVerbOk : kVerbFailed;
}

int Reload(const std::string& socket) {
  const auto answer = AskAgent(socket, {{"verb", "reload"}});
  if (!answer) return NeedsAgent("reload");
  return Tell(FromAnswer(*answer));
}

int Web(const std::string& socket) {
  const auto answer = AskAgent(socket, {{"verb", "web-link"}});
  if (!answer) return NeedsAgent("the page's sign-in link");
  const TControlResult result = FromAnswer(*answer);
  if (!result.Ok) return Tell(result);
  // The link is the answer's message, printed as the last line, as the help for web says.
  std::cout << "open this link within 10 minutes; it works once:\n" << result.Message << "\n";
  return kVerbOk;
}

int WebPassword(const TVerbs& v, const std::string& folder, const std::string& socket) {
  // A stdin password is read once. A terminal password is asked twice and compared before the
  // emptiness check, and it is not trimmed, unlike the login password.
  auto password = AskPassword(v.PasswordStdin, "new password for the page: ");
  if (!password) return kVerbRefused;
  if (!v.PasswordStdin) {
    auto again = AskPassword(false, "the same again: ");
    if (!again) return kVerbRefused;
    if (*again != *password) {
      std::cerr << "the two passwords differ; nothing changed\n";
      return kVerbRefused;
    }
  }
  if (password->empty()) {
    std::cerr << "an empty password is not a password; nothing changed\n";
    return kVerbRefused;
  }
  if (auto answer = AskAgent(socket, {{"verb", "web-password"}, {"password", *password}}))
    return Tell(FromAnswer(*answer));
  // The stored settings are opened only so that a locked or unusable program folder refuses the
  // change. The object stays open until StorePagePassword, which takes the folder path, returns.
  int status = kVerbOk;
  auto stored = OpenStored(folder, status);
  if (!stored) return status;
  return Tell(StorePagePassword(folder, *password));
}

// Windows: the Run value of the member's session; Linux: the reason it is not there.
int Autostart(const std::string& action, const std::string& folder) {
  std::string error;
  if (!platform::SessionAutostartAvailable(&error)) {
    std::cerr << error << "\n";
    return kVerbFailed;
  }
  if (action.empty()) {
    const auto command = platform::SessionAutostartCommand(kAutostartName);
    std::cout << (command ? "on: " + *command : std::string("off")) << "\n";
    return command ? kVerbOk : kVerbFailed;
  }
  if (action == "off") {
    if (!platform::ClearSessionAutostart(kAutostartName, &error)) {
      std::cerr << error << "\n";
      return kVerbFailed;
    }
    std::cout << "the agent no longer starts with the session\n";
    return kVerbOk;
  }
  // The command is built from the agent's own path and the resolved absolute folder, so it does
  // not depend on the directory autostart runs it from.
  const std::string executable = platform::ExecutablePath();
  if (executable.empty()) {
    std::cerr << "the agent's own path cannot be told; nothing stored\n";
    return kVerbFailed;
  }
  const std::string command = AutostartCommandLine(executable, folder);
  if (!platform::SetSessionAutostart(kAutostartName, command, &error)) {
    std::cerr << error << "\n";
    return kVerbFailed;
  }
  std::cout << "the agent starts with the session, with its icon: " << command << "\n";
  return kVerbOk;
}

}  // namespace

// Returns -1 when the agent should run (no verb or "run"), otherwise a verb's exit status.
// options.Tray and options.ProgramFolder are filled for the caller in both cases, and
// ProgramFolder gets --folder exactly as typed, not resolved.
int RunCommandLine(int argc, char* argv[], TAgentOptions& options) {
  TVerbs v;
  CLI::App app{kDescription, "talvesso-agent"};
  app.add_option("--folder", v.Folder,
                 "the program folder (default: as the desktop program resolves it)");
  app.add_flag("--tray", options.Tray,
               "Windows: an icon in the notification area instead of a console window");
  // At most one verb; none means run the agent.
  app.require_subcommand(0, 1);
  app.footer("Run `talvesso-agent VERB --help` for a verb's options. See talvesso-agent(1).");

  auto* run = app.add_subcommand("run", "run the agent (the same as no verb)");
  auto* login = app.add_subcommand(
      "login", "log in with the member ID; the password is asked without echo (or read from "
               "stdin), checked with the backend and stored; automatic login on");
  login->add_option("ID", v.Id, "the member ID")->required();
  login->add_flag("--password-stdin", v.PasswordStdin, "read the password as one line of stdin");
  auto* logout =
      app.add_subcommand("logout", "log out; the stored password goes, automatic login off");

  auto* folders = app.add_subcommand("folders", "list the shared folders, or change them");
  folders->require_subcommand(0, 1);
  auto* folderList = folders->add_subcommand("list", "list the shared folders (the default)");
  auto* folderAdd = folders->add_subcommand("add", "share a folder under a name");
  folderAdd->add_option("NAME", v.FolderName, "the share name peers see")->required();
  folderAdd->add_option("PATH", v.FolderPath, "the folder")->required();
  folderAdd->add_flag("--adult", v.Adult, "for adults only (19세이상)");
  folderAdd->add_flag("--no-search", v.NoSearch, "not found by search (검색 허용안함)");
  folderAdd->add_flag("--paused", v.Paused, "registered but not shared (공유 일시중지)");
  auto* folderRemove = folders->add_subcommand("remove", "stop sharing a folder and forget it");
  folderRemove->add_option("NAME", v.FolderName)->required();
  auto* folderSet = folders->add_subcommand("set", "change a shared folder");
  folderSet->add_option("NAME", v.FolderName)->required();
  folderSet->add_option("--name", v.NewName, "a new share name");
  folderSet->add_option("--path", v.NewPath, "a new folder");
  // Each excludes() pair makes CLI11 refuse both flags of a pair together, so `changes` in Folders
  // never gets contradicting values.
  auto* adult = folderSet->add_flag("--adult", v.SetAdult, "for adults only");
  folderSet->add_flag("--no-adult", v.SetNoAdult, "for everyone")->excludes(adult);
  auto* search = folderSet->add_flag("--search", v.SetSearch, "found by search");
  folderSet->add_flag("--no-search", v.SetNoSearch, "not found by search")->excludes(search);
  auto* paused = folderSet->add_flag("--paused", v.SetPaused, "pause sharing it");
  folderSet->add_flag("--resume", v.SetResume, "share it again")->excludes(paused);

  auto* config = app.add_subcommand(
      "config",
      "show the settings, one KEY, or set KEY to VALUE (keys: name, port, max-connections, "
      "auto-login, auto-share, upnp, upload-limit (KiB/s, 0 none), upload-auto, web-port; "
      "switches 0/1)");
  // The option pointers are kept so Config can tell from count() which positionals were given.
  auto* key = config->add_option("KEY", v.Key);
  auto* value = config->add_option("VALUE", v.Value);

  auto* status = app.add_subcommand(
      "status", "how the running agent stands; exit 0 sharing, 1 not sharing, 3 no agent");
  status->add_flag("--json", v.Json,
                   "as JSON (member, points, sharing, port, peers, bytes_today, ...)");
  auto* share = app.add_subcommand("share", "start or stop sharing on the running agent");
  share->add_option("ACTION", v.ShareAction, "start or stop")
      ->required()
      ->check(CLI::IsMember({"start", "stop"}));
  auto* reload = app.add_subcommand("reload", "make the running agent read its settings again");
  auto* web = app.add_subcommand(
      "web", "print a one-time sign-in link for the agent's page (valid 10 minutes), last line");
  auto* webPassword = app.add_subcommand(
      "web-password", "set the page's password (asked twice without echo, or one stdin line)");
  webPassword->add_flag("--password-stdin", v.PasswordStdin,
                        "read the password as one line of stdin");

  auto* autostart = app.add_subcommand(
      "autostart", "Windows: start the agent with its icon when the member logs on (on or off; "
                   "without: show); exit 0 on, 1 off");
  autostart->add_option("SWITCH", v.AutostartSwitch, "on or off")
      ->check(CLI::IsMember({"on", "off"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints help or the parse error. A --help request yields code 0 and exits kVerbOk;
    // any real error exits kVerbRefused.
    const int code = app.exit(error);
    return code == 0 ? kVerbOk : kVerbRefused;
  }

  options.ProgramFolder = v.Folder;
  // This check comes before the folder and socket are resolved, so running the agent never goes
  // through ProgramFolderOf here.
  if (app.get_subcommands().empty() || run->parsed()) return -1;

  const std::string folder = ProgramFolderOf(v.Folder);
  const std::string socket = ControlSocketPath();
  if (login->parsed()) return Login(v, folder, socket);
  if (logout->parsed()) return Logout(folder, socket);
  if (folders->parsed()) {
    std::string action = "list";
    if (folderAdd->parsed()) action = "add";
    if (folderRemove->parsed()) action = "remove";
    if (folderSet->parsed()) action = "set";
    (void)folderList;
    return Folders(action, v, folder, socket);
  }
  if (config->parsed()) return Config(v, key->count() > 0, value->count() > 0, folder, socket);
  if (status->parsed()) return Status(v.Json, socket);
  if (share->parsed()) return Share(v.ShareAction, socket);
  if (reload->parsed()) return Reload(socket);
  if (web->parsed()) return Web(socket);
  if (webPassword->parsed()) return WebPassword(v, folder, socket);
  if (autostart->parsed()) return Autostart(v.AutostartSwitch, folder);
  return -1;
}

}  // namespace talvesso
