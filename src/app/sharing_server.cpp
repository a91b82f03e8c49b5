/*
 * TLocalSharingServer hands each call of the sharing flows to the file server it holds by
 * reference, adding nothing of its own. The transfer-row queries and edits all go through that
 * server's status records. The port check is the file server's static check, so it needs no
 * instance.
 */
#include "app/sharing_server.h"

#include "fileserver/file_server.h"
#include "fileserver/transfer_store.h"

namespace talvesso {

bool TLocalSharingServer::Listening() const { return Module_.Listening(); }

int32_t TLocalSharingServer::LastServerBps() const { return Module_.LastServerBps(); }

int TLocalSharingServer::ActiveTransferCount() const {
  // Active transfers are counted over the same records whose whole size TransferRowCount reports,
  // so the active count never exceeds the row count.
  return CountActiveTransfers(Module_.StatusRecords());
}

int TLocalSharingServer::TransferRowCount() const {
  // The records' count is narrowed to int to fit the interface.
  return static_cast<int>(Module_.StatusRecords().Count());
}

void TLocalSharingServer::ClearTransferRows() { Module_.StatusRecords().Clear(); }

void TLocalSharingServer::RemoveFinishedTransfers() { Module_.StatusRecords().RemoveFinished(); }

TListenResult TLocalSharingServer::StartListener(int32_t port, int32_t maxConn) {
  return Module_.StartListener(port, maxConn);
}

bool TLocalSharingServer::StopListener() { return Module_.StopListener(); }

void TLocalSharingServer::ClearSessions() { Module_.ClearSessions(); }

void TLocalSharingServer::SetSharedRoots(std::vector<std::string> roots) {
  Module_.SetSharedRoots(std::move(roots));
}

int32_t TLocalSharingServer::CheckPort(int32_t port, std::string* error) {
  return TFileServer::CheckPort(port, error);
}

}  // namespace talvesso
