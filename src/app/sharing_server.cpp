#include "app/sharing_server.h"

#include "fileserver/prSvrModule.h"
#include "fileserver/transfer_store.h"
#include "portmap/upnp_choice.h"

namespace talvesso {

bool TSvrModuleServer::Listening() const { return Module_.Listening(); }

int32_t TSvrModuleServer::LastServerBps() const { return Module_.LastServerBps(); }

int TSvrModuleServer::ActiveTransferCount() const {
  return CountActiveTransfers(Module_.StatusRecords());
}

TListenResult TSvrModuleServer::StartListener(int32_t port, int32_t maxConn) {
  if (!RegistryFile_.empty()) {
    const TUploadChoice choice = ReadUploadChoice(RegistryFile_);
    Module_.SetUploadLimit(choice.LimitKBps * 1000);
    Module_.SetAutomaticPacing(choice.Automatic, choice.TargetDelayMs * 1000);
  }
  return Module_.StartListener(port, maxConn);
}

bool TSvrModuleServer::StopListener() { return Module_.StopListener(); }

void TSvrModuleServer::ClearSessions() { Module_.ClearSessions(); }

void TSvrModuleServer::SetSharedRoots(std::vector<std::string> roots) {
  Module_.SetSharedRoots(std::move(roots));
}

int32_t TSvrModuleServer::CheckPort(int32_t port, std::string* error) {
  return TSvrModule::CheckPort(port, error);
}

}  // namespace talvesso
