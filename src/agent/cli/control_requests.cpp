/*
 * Translates between the control socket's JSON and the agent's control types, and dispatches each
 * request by its "verb" to TAgentControl or to the optional extras. Requests are read with
 * json::value and a default, so an absent field takes the default while a field of the wrong type
 * throws; the dispatcher turns that into a "malformed request" answer. Every branch ends in one
 * call of `answer`, either directly for queries or through `done`, which wraps a TControlResult as
 * {"ok", "message"}.
 */
#include "agent/cli/control_requests.h"

#include <memory>

#include "agent/control/status_json.h"

namespace talvesso {

using nlohmann::json;

// The reachable and router parts come from the status_json.h helpers; every other field is copied
// to one key.
json StatusJson(const TControlStatus& s) {
  return {{"member", s.Member},
          {"logged_in", s.LoggedIn},
          {"points", s.Points},
          {"sharing", s.Sharing},
          {"starting", s.Starting},
          {"port", s.Port},
          {"reachability", s.Reachability},
          {"forwarding", s.Forwarding},
          {"reachable", ReachableJson(s)},
          {"router", RouterJson(s)},
          {"peers", s.Peers},
          {"bytes_today", s.BytesToday},
          {"rate", s.RateBytesPerSecond},
          {"upload_limit", s.UploadLimitKBps},
          {"folders", s.Folders},
          {"share_seconds", s.ShareSeconds},
          {"last_error", s.LastError}};
}

// Bytes goes out here, but FolderFromJson does not read it back, so a folder's size only travels
// out of the agent.
json FolderJson(const TControlFolder& f) {
  return {{"name", f.Name},   {"path", f.Path},           {"in_use", f.InUse},
          {"adult", f.Adult}, {"searchable", f.Searchable}, {"bytes", f.Bytes}};
}

// Missing fields give an in-use, searchable, non-adult folder; for example {"path": "/srv"} yields
// an empty name with those three flags.
TControlFolder FolderFromJson(const json& j) {
  TControlFolder folder;
  folder.Name = j.value("name", "");
  folder.Path = j.value("path", "");
  folder.InUse = j.value("in_use", true);
  folder.Adult = j.value("adult", false);
  folder.Searchable = j.value("searchable", true);
  return folder;
}

// Only keys present in `changes` overwrite. Each value() default is the current field, so a key of
// the right type replaces it and one of the wrong type throws json::type_error. A non-object
// changes nothing.
void ApplyFolderChanges(TControlFolder& folder, const json& changes) {
  if (!changes.is_object()) return;
  if (changes.contains("name")) folder.Name = changes.value("name", folder.Name);
  if (changes.contains("path")) folder.Path = changes.value("path", folder.Path);
  if (changes.contains("adult")) folder.Adult = changes.value("adult", folder.Adult);
  if (changes.contains("searchable"))
    folder.Searchable = changes.value("searchable", folder.Searchable);
  if (changes.contains("in_use")) folder.InUse = changes.value("in_use", folder.InUse);
}

namespace {

json Answer(const TControlResult& result) {
  return {{"ok", result.Ok}, {"message", result.Message}};
}

}  // namespace

void HandleControlRequest(TAgentControl& control, const TControlExtras& extras,
                          const json& request, std::function<void(json)> answer) {
  const std::string verb = request.value("verb", "");
  // The shared ending of every change: the result as the answer.
  auto done = [answer](TControlResult result) { answer(Answer(result)); };
  // An extra left empty gets a refusal naming `what` instead of being called; the branches return
  // its void result to leave at once.
  auto notBuilt = [&](const char* what) {
    answer({{"ok", false}, {"message", std::string(what) + " is not available in this agent"}});
  };
  // Value reads and JSON building below run inside this guard, so a json::exception still ends in
  // one failed answer.
  try {
    if (verb == "status") {
      answer({{"ok", true}, {"status", StatusJson(control.Status())}});
    } else if (verb == "folders") {
      json list = json::array();
      for (const TControlFolder& folder : control.Folders()) list.push_back(FolderJson(folder));
      answer({{"ok", true}, {"folders", list}});
    } else if (verb == "transfers") {
      json list = json::array();
      for (const TControlTransfer& t : control.Transfers()) {
        list.push_back({{"id", t.Id}, {"state", t.State}, {"peer", t.Peer}, {"file", t.File},
                        {"size", t.Size}, {"sent", t.Sent}, {"rate", t.RateBytesPerSecond}});
      }
      answer({{"ok", true}, {"transfers", list}});
    } else if (verb == "config") {
      answer({{"ok", true}, {"settings", control.Settings()}});
    } else if (verb == "config-set") {
      control.SetSetting(request.value("key", ""), request.value("value", ""), done);
    } else if (verb == "folder-add") {
      control.AddFolder(FolderFromJson(request.value("folder", json::object())), done);
    } else if (verb == "folder-set") {
      // The folder is found by its current name only. The copy carries any new name while `name`
      // still names the stored folder, and the return keeps the not-found answer from following.
      const std::string name = request.value("name", "");
      for (const TControlFolder& folder : control.Folders()) {
        if (folder.Name != name) continue;
        TControlFolder changed = folder;
        ApplyFolderChanges(changed, request.value("changes", json::object()));
        control.ChangeFolder(name, changed, done);
        return;
      }
      done({false, "no folder named " + name});
    } else if (verb == "folder-remove") {
      control.RemoveFolder(request.value("name", ""), done);
    } else if (verb == "share") {
      const std::string action = request.value("action", "");
      if (action == "start") {
        control.StartSharing(done);
      } else if (action == "stop") {
        control.StopSharing(done);
      } else {
        done({false, "share takes start or stop"});
      }
    } else if (verb == "reload") {
      control.Reload(done);
    } else if (verb == "login") {
      if (!extras.LogIn) return notBuilt("login");
      extras.LogIn(request.value("id", ""), request.value("password", ""), done);
    } else if (verb == "logout") {
      if (!extras.LogOut) return notBuilt("logout");
      extras.LogOut(done);
    } else if (verb == "web-link") {
      if (!extras.WebLink) return notBuilt("the web page");
      extras.WebLink(done);
    } else if (verb == "web-password") {
      if (!extras.WebPassword) return notBuilt("the web page");
      extras.WebPassword(request.value("password", ""), done);
    } else {
      // The message holds the verb as received, empty when the request had none.
      answer({{"ok", false}, {"message", "unknown request " + verb}});
    }
  } catch (const json::exception& error) {
    answer({{"ok", false}, {"message", std::string("malformed request: ") + error.what()}});
  }
}

}  // namespace talvesso
