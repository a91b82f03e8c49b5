#include "app/sharing_server.h"

#include "fileserver/prSvrModule.h"
#include "fileserver/transfer_store.h"

namespace talvesso {

bool TSvrModuleServer::Listening() const { return Module_.Listening(); }

int32_t TSvrModuleServer::LastServerBps() const { return Module_.LastServerBps(); }

int TSvrModuleServer::ActiveTransferCount() const {
  return CountActiveTransfers(Module_.StatusRecords());
}

}  // namespace talvesso
