/*
 * Loads and saves the whole settings row through the store's config functions, using the
 * databases' DB.
 */
#include "app/settings_row.h"

#include "store/local_databases.h"
#include "store/server_config_store.h"

namespace talvesso {

TServerConfig TDatabaseSettingsRow::Load() {
  TServerConfig loaded;
  LoadServerConfig(Databases_.DB, loaded);
  return loaded;
}

void TDatabaseSettingsRow::Save(const TServerConfig& config) {
  SaveServerConfig(Databases_.DB, config);
}

}  // namespace talvesso
