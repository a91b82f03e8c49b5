// What the sharing flows need from the file server. Calls return at once (the listener's own
// threads do the serving; starting and stopping it is quick).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileserver/listen_result.h"

namespace talvesso {

class TFileServer;

class TSharingServer {
 public:
  virtual ~TSharingServer() = default;
  virtual bool Listening() const = 0;
  // The total rate of the last summary (the heartbeat sends it).
  virtual int32_t LastServerBps() const = 0;
  // Transfers waiting or sending.
  virtual int ActiveTransferCount() const = 0;
  // The transfer rows the server keeps: how many, all cleared (a start), the finished ones
  // removed (the list grew long).
  virtual int TransferRowCount() const = 0;
  virtual void ClearTransferRows() = 0;
  virtual void RemoveFinishedTransfers() = 0;
  virtual TListenResult StartListener(int32_t port, int32_t maxConn) = 0;
  virtual bool StopListener() = 0;
  virtual void ClearSessions() = 0;
  virtual void SetSharedRoots(std::vector<std::string> roots) = 0;
  // The port to listen on: `port` when free, another free one, or < 0 with `error` set.
  virtual int32_t CheckPort(int32_t port, std::string* error) = 0;
};

// The program's own file server.
class TLocalSharingServer : public TSharingServer {
 public:
  explicit TLocalSharingServer(TFileServer& module) : Module_(module) {}
  bool Listening() const override;
  int32_t LastServerBps() const override;
  int ActiveTransferCount() const override;
  int TransferRowCount() const override;
  void ClearTransferRows() override;
  void RemoveFinishedTransfers() override;
  TListenResult StartListener(int32_t port, int32_t maxConn) override;
  bool StopListener() override;
  void ClearSessions() override;
  void SetSharedRoots(std::vector<std::string> roots) override;
  int32_t CheckPort(int32_t port, std::string* error) override;

 private:
  TFileServer& Module_;
};

}  // namespace talvesso
