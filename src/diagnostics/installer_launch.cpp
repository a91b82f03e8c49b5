/*
 * Starts the downloaded installer as a detached process and reports whether it started.
 */
#include "diagnostics/installer_launch.h"

#include "platform/process.h"

namespace talvesso {

bool StartInstaller(const std::string& path) { return platform::StartDetached(path); }

}  // namespace talvesso
