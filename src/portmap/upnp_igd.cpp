#include "portmap/upnp_igd.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace talvesso {

namespace {

constexpr const char* kProtocol = "TCP";
constexpr const char* kDescription = "Talvesso";
// UPnP error codes of AddPortMapping that matter here.
constexpr int kConflictInMappingEntry = 718;
constexpr int kOnlyPermanentLeasesSupported = 725;

std::string ErrorText(int code) {
  const char* name = strupnperror(code);
  return std::to_string(code) + (name ? std::string(" ") + name : std::string());
}

}  // namespace

struct TUpnpIgd::TGateway {
  UPNPUrls Urls{};
  IGDdatas Data{};
  char LanAddress[64] = {};
  ~TGateway() { FreeUPNPUrls(&Urls); }
};

TUpnpIgd::TUpnpIgd(int discoveryMs) : DiscoveryMs_(discoveryMs) {}

TUpnpIgd::~TUpnpIgd() = default;

bool TUpnpIgd::Discover(std::string* detail) {
  // libminiupnpc waits the whole delay for each device type it searches in turn, so the
  // time is shared between the two searches that find a gateway.
  static const char* const kSearched[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                          "upnp:rootdevice", nullptr};
  int error = 0;
  UPNPDev* devices =
      upnpDiscoverDevices(kSearched, std::max(100, DiscoveryMs_ / 2), nullptr, nullptr,
                          UPNP_LOCAL_PORT_ANY, /*ipv6=*/0, /*ttl=*/2, &error,
                          /*searchalltypes=*/0);
  if (!devices) {
    *detail = "no answer to the SSDP search";
    return false;
  }
  auto gateway = std::make_unique<TGateway>();
  const int found = UPNP_GetValidIGD(devices, &gateway->Urls, &gateway->Data,
                                     gateway->LanAddress, sizeof gateway->LanAddress);
  freeUPNPDevlist(devices);
  // 1: a connected IGD; 2: an IGD that says it is not connected (it may still map);
  // 3: some other UPnP device, no router.
  if (found != 1 && found != 2) {
    *detail = "no Internet gateway among the UPnP devices";
    return false;
  }
  Gateway_ = std::move(gateway);
  return true;
}

TPortMapResult TUpnpIgd::Map(uint16_t port, uint32_t leaseSeconds) {
  TPortMapResult result;
  // A renewal talks to the gateway found before; a new start searches again.
  if (!Gateway_ && !Discover(&result.Detail)) return result;
  result.Method = "UPnP";
  const std::string portText = std::to_string(port);
  const char* control = Gateway_->Urls.controlURL;
  const char* service = Gateway_->Data.first.servicetype;

  // Someone else's forwarding of this port stays as it is.
  char client[64] = {}, clientPort[8] = {}, desc[96] = {}, enabled[8] = {}, lease[24] = {};
  const int lookup = UPNP_GetSpecificPortMappingEntry(control, service, portText.c_str(),
                                                      kProtocol, nullptr, client, clientPort,
                                                      desc, enabled, lease);
  if (lookup == UPNPCOMMAND_SUCCESS &&
      (std::strcmp(client, Gateway_->LanAddress) != 0 || portText != clientPort)) {
    result.Kind = TPortMapKind::Conflict;
    result.Detail = std::string(client) + ":" + clientPort;
    return result;
  }

  const std::string leaseText = std::to_string(leaseSeconds);
  int added = UPNP_AddPortMapping(control, service, portText.c_str(), portText.c_str(),
                                  Gateway_->LanAddress, kDescription, kProtocol, nullptr,
                                  leaseText.c_str());
  // Some routers keep only permanent forwardings; it is removed at stop and exit all the same.
  if (added == kOnlyPermanentLeasesSupported) {
    added = UPNP_AddPortMapping(control, service, portText.c_str(), portText.c_str(),
                                Gateway_->LanAddress, kDescription, kProtocol, nullptr, "0");
  }
  if (added < 0) {
    // No UPnP answer at all (the gateway went away or changed its address): the next call
    // searches again instead of talking to the old one.
    Gateway_.reset();
    result.Method.clear();
    result.Detail = "the gateway stopped answering (" + std::to_string(added) + ")";
    return result;
  }
  if (added == UPNPCOMMAND_SUCCESS) {
    result.Kind = TPortMapKind::Mapped;
    result.Detail = Gateway_->LanAddress;
  } else if (added == kConflictInMappingEntry) {
    result.Kind = TPortMapKind::Conflict;
    result.Detail = ErrorText(added);
  } else {
    result.Kind = TPortMapKind::Refused;
    result.Detail = ErrorText(added);
  }
  return result;
}

void TUpnpIgd::Unmap(uint16_t port) {
  if (!Gateway_) return;
  const std::string portText = std::to_string(port);
  UPNP_DeletePortMapping(Gateway_->Urls.controlURL, Gateway_->Data.first.servicetype,
                         portText.c_str(), kProtocol, nullptr);
}

}  // namespace talvesso
