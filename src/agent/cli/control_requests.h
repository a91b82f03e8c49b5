// The control socket's requests and answers, and their meaning on the running agent. The
// command line builds the requests; the agent answers them through TAgentControl.
//
// Requests: {"verb": "status" | "folders" | "transfers" | "config" | "config-set" (key,
// value) | "folder-add" (folder) | "folder-set" (name, changes) | "folder-remove" (name) |
// "share" (action: start|stop) | "reload" | "login" (id, password) | "logout" | "web-link" |
// "web-password" (password)}. Answers: {"ok": bool, "message": text, ...what was asked}.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/control/agent_control.h"

namespace talvesso {

// What the control socket does beyond TAgentControl: the account and the page's sign-in.
struct TControlExtras {
  std::function<void(const std::string& id, const std::string& password, TAgentControl::TDone)>
      LogIn;
  std::function<void(TAgentControl::TDone)> LogOut;
  // Ok with the one-time sign-in link as the message.
  std::function<void(TAgentControl::TDone)> WebLink;
  std::function<void(const std::string& password, TAgentControl::TDone)> WebPassword;
};

nlohmann::json StatusJson(const TControlStatus& status);
nlohmann::json FolderJson(const TControlFolder& folder);
TControlFolder FolderFromJson(const nlohmann::json& folder);
// Applies the changes a `folders set` names (name, path, adult, searchable, in_use).
void ApplyFolderChanges(TControlFolder& folder, const nlohmann::json& changes);

// Answers one request on the agent's loop.
void HandleControlRequest(TAgentControl& control, const TControlExtras& extras,
                          const nlohmann::json& request,
                          std::function<void(nlohmann::json)> answer);

}  // namespace talvesso
