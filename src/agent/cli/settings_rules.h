// The command line's and the control socket's edits, on the one settings editor and folder
// registry the desktop dialogs use: the same checks, the same words.
#pragma once

#include <string>

#include "agent/control/agent_control.h"
#include "app/edit_result.h"
#include "app/folder_registry.h"

namespace talvesso {

class TSettingsEditor;

// Sets `key` to `value`. A first naming of the server is the settings dialog's first
// acceptance: every switch on and a port chosen when none is set.
TControlResult SetSetting(TSettingsEditor& editor, const std::string& key,
                          const std::string& value);

TControlResult ToControlResult(const TEditResult& result);
TControlFolder ToControlFolder(const TFolderRecord& row);
TFolderEntry ToEntry(const TControlFolder& folder);

// Add, change (by share name or path) or remove through the registry.
TControlResult AddFolder(TFolderRegistry& registry, const TControlFolder& folder);
TControlResult ChangeFolder(TFolderRegistry& registry, const std::string& name,
                            const TControlFolder& folder);
TControlResult RemoveFolder(TFolderRegistry& registry, const std::string& name);

}  // namespace talvesso
