/*
 * Thin wrappers that convert between QString and std::string around the std::string forms of
 * ResolveProgramFolder and ReadBaseUrl.
 */
#include "ui/common/program_folder.h"

#include <QCoreApplication>

namespace talvesso {

QString ResolveProgramFolder() {
  return QString::fromStdString(
      ResolveProgramFolder(QCoreApplication::applicationDirPath().toStdString()));
}

std::string ReadBaseUrl(const QString& folder) { return ReadBaseUrl(folder.toStdString()); }

}  // namespace talvesso
