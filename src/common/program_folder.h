// Where the program keeps its files, and which backend it talks to. Both front-ends (the
// desktop program and the agent) resolve them the same way.
#pragma once

#include <string>

namespace talvesso {

// Development and test knob: when set, this folder is the program folder.
inline constexpr const char* kProgramFolderEnv = "TALVESSO_PROGRAM_FOLDER";
inline constexpr const char* kBackendAddressFile = "svr_addr.cfg";

// The folder named by kProgramFolderEnv (created); else `executableFolder` when the copy is
// portable and may write there; else $XDG_DATA_HOME/talvesso/ (~/.local/share/talvesso/;
// created). Absolute, always ends with a separator.
std::string ResolveProgramFolder(const std::string& executableFolder);

// The trimmed text of "svr_addr.cfg" in `folder` (an empty file gives an empty address), or
// the built-in address when the file does not exist.
std::string ReadBaseUrl(const std::string& folder);

// The folder of the running executable (/proc/self/exe on Linux), without a trailing separator; empty
// when it cannot be told.
std::string ExecutableFolder();

}  // namespace talvesso
