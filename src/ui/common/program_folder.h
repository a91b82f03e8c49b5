// Where the program keeps its files, and which backend it talks to: the Qt forms of
// common/program_folder.h.
#pragma once

#include <QString>
#include <string>

#include "common/program_folder.h"

namespace talvesso {

// ResolveProgramFolder for the running executable's folder.
QString ResolveProgramFolder();

std::string ReadBaseUrl(const QString& folder);

}  // namespace talvesso
