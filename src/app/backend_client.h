// The backend calls the flows make. Every call blocks (the request layer's time limits hold),
// so a flow makes them through TExecutor::RunBlocking, never on the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "webclient/service_api.h"

namespace talvesso {

class TBackendClient {
 public:
  virtual ~TBackendClient() = default;
  // The newest build the backend knows; 0 without a usable answer.
  virtual int32_t QueryServerVersion() = 0;
  // login_user.php with id and password as they are.
  virtual TLoginAnswer LogIn(const std::string& id, const std::string& password) = 0;
  virtual int32_t QueryPoints(const std::string& userId) = 0;
  virtual void SendWatchdog(int32_t userPNo, int32_t serverBps) = 0;
  // Hands `store` the default costs before it asks, then those of an OK answer.
  virtual void QueryCost(const std::function<void(const TCostValues&)>& store) = 0;
  virtual void SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& name) = 0;
  virtual void SetServerStatusOff(int32_t userPNo, int32_t port) = 0;
};

// The real backend at `baseUrl` (endpoint names are appended).
class TServiceBackend : public TBackendClient {
 public:
  explicit TServiceBackend(std::string baseUrl) : BaseUrl_(std::move(baseUrl)) {}
  int32_t QueryServerVersion() override;
  TLoginAnswer LogIn(const std::string& id, const std::string& password) override;
  int32_t QueryPoints(const std::string& userId) override;
  void SendWatchdog(int32_t userPNo, int32_t serverBps) override;
  void QueryCost(const std::function<void(const TCostValues&)>& store) override;
  void SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& name) override;
  void SetServerStatusOff(int32_t userPNo, int32_t port) override;

 private:
  const std::string BaseUrl_;
};

}  // namespace talvesso
