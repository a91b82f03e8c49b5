// What the sharing flows need from the file server. Calls return at once (the listener's own
// threads do the serving).
#pragma once

#include <cstdint>

namespace talvesso {

class TSvrModule;

class TSharingServer {
 public:
  virtual ~TSharingServer() = default;
  virtual bool Listening() const = 0;
  // The total rate of the last summary (the heartbeat sends it).
  virtual int32_t LastServerBps() const = 0;
  // Transfers waiting or sending.
  virtual int ActiveTransferCount() const = 0;
};

// The program's own file server.
class TSvrModuleServer : public TSharingServer {
 public:
  explicit TSvrModuleServer(TSvrModule& module) : Module_(module) {}
  bool Listening() const override;
  int32_t LastServerBps() const override;
  int ActiveTransferCount() const override;

 private:
  TSvrModule& Module_;
};

}  // namespace talvesso
