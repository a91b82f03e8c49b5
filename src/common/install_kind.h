// Whether the running copy was installed into the system (by the package or cmake --install)
// or runs portable from a folder of its own (a build folder, an unpacked archive). The package
// manager owns an installed program's files: such a copy never replaces itself.
#pragma once

#include <string>

namespace talvesso {

// The install rules put this desktop entry in <prefix>/share/applications/ beside
// <prefix>/bin/; a portable copy has none next to it.
inline constexpr const char* kDesktopEntryName = "kr.co.veltomar.TalvessoServer.desktop";

enum class TInstallKind { Portable, Installed };

// `executableFolder`: the folder of the running program, with or without a trailing separator.
// Asks the file system only; an unreadable or missing folder counts as portable.
TInstallKind DetectInstallKind(const std::string& executableFolder);

}  // namespace talvesso
