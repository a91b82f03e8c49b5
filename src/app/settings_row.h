// The stored settings row, as the flows need it: read it whole, write it whole. The desktop
// program and the agent keep it in the program folder's database; tests keep it in memory.
#pragma once

#include "store/server_config.h"

namespace talvesso {

struct TLocalDatabases;

class TSettingsRow {
 public:
  virtual ~TSettingsRow() = default;
  // The row as stored; the fields it does not hold are 0 or empty.
  virtual TServerConfig Load() = 0;
  virtual void Save(const TServerConfig& config) = 0;
};

// The row in "share.dat" (opened by the first showing, before any flow asks).
class TDatabaseSettingsRow : public TSettingsRow {
 public:
  explicit TDatabaseSettingsRow(TLocalDatabases& databases) : Databases_(databases) {}
  TServerConfig Load() override;
  void Save(const TServerConfig& config) override;

 private:
  TLocalDatabases& Databases_;
};

}  // namespace talvesso
