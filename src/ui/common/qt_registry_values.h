// The program's registry values through Qt's native settings: the Windows registry there, the
// INI file "<config folder>/talvesso.conf" elsewhere (the file the agent reads and writes).
#pragma once

#include <QString>

#include "app/registry_values.h"

namespace talvesso {

class TQtRegistryValues : public TRegistryValues {
 public:
  explicit TQtRegistryValues(QString key) : Key_(std::move(key)) {}
  std::optional<std::string> Read(const std::string& name) const override;
  bool Write(const std::string& name, const std::string& value) override;
  // Where the values live (the INI file's path outside Windows).
  std::string Location() const;

 private:
  QString Key_;
};

}  // namespace talvesso
