/*
 * Reads go straight through QSettings under Key_, and writes go through WriteRegString, so both
 * use the same per-user native storage.
 */
#include "ui/common/qt_registry_values.h"

#include <QSettings>

#include "ui/common/registry.h"

namespace talvesso {

std::optional<std::string> TQtRegistryValues::Read(const std::string& name) const {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, Key_);
  const QString key = QString::fromStdString(name);
  // A missing value gives nullopt, kept apart from a value stored as an empty string.
  if (!settings.contains(key)) return std::nullopt;
  return settings.value(key).toString().toStdString();
}

bool TQtRegistryValues::Write(const std::string& name, const std::string& value) {
  return WriteRegString(Key_, QString::fromStdString(name), QString::fromStdString(value));
}

std::string TQtRegistryValues::Location() const {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, Key_).fileName().toStdString();
}

}  // namespace talvesso
