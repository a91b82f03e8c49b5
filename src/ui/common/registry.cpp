#include "ui/common/registry.h"

#include "platform/registry.h"

namespace talvesso {

namespace {

bool WriteValue(const QString& key, const QString& name, const QString& value, QString* error) {
  const std::string location = platform::RegistryLocation(key.toStdString());
  std::string where;
  if (platform::WriteRegistryString(location, name.toStdString(), value.toStdString(), &where))
    return true;
  if (error) {
    *error = QStringLiteral("레지스트리 값을 쓸 수 없습니다: %1\\%2 (%3)")
                 .arg(key, name, QString::fromStdString(where));
  }
  return false;
}

}  // namespace

bool RegisterProgramFolder(const QString& key, const QString& folder, QString* error) {
  if (platform::RegistryExists(platform::RegistryLocation(key.toStdString()))) return true;
  return WriteValue(key, QStringLiteral("dir"), folder, error);
}

bool WriteRegString(const QString& key, const QString& name, const QString& value, QString* error) {
  return WriteValue(key, name, value, error);
}

}  // namespace talvesso
