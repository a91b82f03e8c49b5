/*
 * Each call builds a fresh TServiceApi for the stored base URL, forwards its arguments and returns
 * the answer unchanged. Nothing but the URL is kept between calls, so calls from different workers
 * share no request state.
 */
#include "app/backend_client.h"

namespace talvesso {

int32_t TServiceBackend::QueryServerVersion() {
  return TServiceApi(BaseUrl_).QueryServerVersion();
}

TLoginAnswer TServiceBackend::LogIn(const std::string& id, const std::string& password) {
  return TServiceApi(BaseUrl_).LogIn(id, password);
}

int32_t TServiceBackend::QueryPoints(const std::string& userId) {
  return TServiceApi(BaseUrl_).QueryPoints(userId);
}

void TServiceBackend::SendWatchdog(int32_t userPNo, int32_t serverBps) {
  TServiceApi(BaseUrl_).SendWatchdog(userPNo, serverBps);
}

void TServiceBackend::QueryCost(const std::function<void(const TCostValues&)>& store) {
  TServiceApi(BaseUrl_).QueryCost(store);
}

void TServiceBackend::SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& name) {
  TServiceApi(BaseUrl_).SetServerStatusOn(userPNo, port, name);
}

void TServiceBackend::SetServerStatusOff(int32_t userPNo, int32_t port) {
  TServiceApi(BaseUrl_).SetServerStatusOff(userPNo, port);
}

}  // namespace talvesso
