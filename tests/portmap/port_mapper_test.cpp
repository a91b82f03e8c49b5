// The mapper's own rules with scripted routers: which protocol answers, renewing at half the
// lease, and what Close removes. The protocols themselves meet the real miniupnpd in
// tests/netlab.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <mutex>

#include "platform/registry.h"
#include "portmap/port_mapper.h"
#include "portmap/portmap_texts.h"
#include "portmap/sharing_port_map.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

using namespace std::chrono_literals;

// Answers Map from a script (the last answer repeats) and counts the calls.
class TScriptedRouter : public TRouterProtocol {
 public:
  TScriptedRouter(std::deque<TPortMapResult> answers) : Answers_(std::move(answers)) {}
  TPortMapResult Map(uint16_t port, uint32_t leaseSeconds) override {
    std::lock_guard lock(Mutex_);
    ++Maps;
    LastLease = leaseSeconds;
    TPortMapResult answer = Answers_.front();
    if (Answers_.size() > 1) Answers_.pop_front();
    return answer;
  }
  void Unmap(uint16_t port) override {
    ++Unmaps;
    UnmappedPort = port;
    *Removed = port;
  }
  // Outlives the router (the mapper owns it): the last port removed.
  std::shared_ptr<std::atomic<int>> Removed = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> Maps{0}, Unmaps{0};
  std::atomic<uint32_t> LastLease{0};
  std::atomic<uint16_t> UnmappedPort{0};

 private:
  std::mutex Mutex_;
  std::deque<TPortMapResult> Answers_;
};

TPortMapResult Answer(TPortMapKind kind, std::string detail = {}) {
  return {kind, kind == TPortMapKind::NoRouter ? "" : "X", std::move(detail)};
}

struct TTwoRouters {
  TScriptedRouter* Upnp;
  TScriptedRouter* NatPmp;
  std::unique_ptr<TPortMapper> Mapper;
};

TTwoRouters Make(std::deque<TPortMapResult> upnp, std::deque<TPortMapResult> natPmp,
                 TPortMapLimits limits = {}) {
  auto first = std::make_unique<TScriptedRouter>(std::move(upnp));
  auto second = std::make_unique<TScriptedRouter>(std::move(natPmp));
  TTwoRouters routers{first.get(), second.get(), nullptr};
  TPortMapper::TProtocols protocols;
  protocols.push_back(std::move(first));
  protocols.push_back(std::move(second));
  routers.Mapper = std::make_unique<TPortMapper>(limits, std::move(protocols));
  return routers;
}

TEST(PortMapper, TheFirstRouterThatAnswersDecides) {
  struct TCase {
    const char* Name;
    TPortMapKind Upnp, NatPmp, Expected;
    int NatPmpMaps;
    bool Mapped;
  };
  const TCase cases[] = {
      {"upnp maps", TPortMapKind::Mapped, TPortMapKind::Mapped, TPortMapKind::Mapped, 0, true},
      {"no igd, nat-pmp maps", TPortMapKind::NoRouter, TPortMapKind::Mapped,
       TPortMapKind::Mapped, 1, true},
      // A router that said no is the answer; NAT-PMP is for when no IGD is there at all.
      {"igd refuses", TPortMapKind::Refused, TPortMapKind::Mapped, TPortMapKind::Refused, 0,
       false},
      {"igd conflict", TPortMapKind::Conflict, TPortMapKind::Mapped, TPortMapKind::Conflict, 0,
       false},
      {"nobody", TPortMapKind::NoRouter, TPortMapKind::NoRouter, TPortMapKind::NoRouter, 1,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto routers = Make({Answer(c.Upnp, "u")}, {Answer(c.NatPmp, "n")});
    const TPortMapResult result = routers.Mapper->Open(4321);
    EXPECT_EQ(result.Kind, c.Expected);
    EXPECT_EQ(routers.NatPmp->Maps, c.NatPmpMaps);
    EXPECT_EQ(routers.Mapper->Mapped(), c.Mapped);
    EXPECT_EQ(routers.Upnp->LastLease, 3600u);
    if (c.Expected == TPortMapKind::NoRouter) {
      EXPECT_EQ(result.Detail, "u; n");
    }
    routers.Mapper->Close();
    // Only a forwarding of our own making is ever removed.
    EXPECT_EQ(routers.Upnp->Unmaps + routers.NatPmp->Unmaps, c.Mapped ? 1 : 0);
  }
}

TEST(PortMapper, RenewsAtHalfTheLeaseAndRemovesOnClose) {
  TPortMapLimits limits;
  limits.LeaseSeconds = 2;  // renewals every second
  auto routers = Make({Answer(TPortMapKind::Mapped)}, {Answer(TPortMapKind::NoRouter)}, limits);
  std::atomic<int> observed{0};
  routers.Mapper->SetRenewObserver([&](const TPortMapResult& r) {
    if (r.Kind == TPortMapKind::Mapped) ++observed;
  });
  ASSERT_EQ(routers.Mapper->Open(4321).Kind, TPortMapKind::Mapped);
  EXPECT_EQ(routers.Upnp->Maps, 1);
  EXPECT_TRUE(test::WaitFor([&] { return observed >= 2; }, 10s));
  EXPECT_GE(routers.Upnp->Maps, 3);

  const auto closing = std::chrono::steady_clock::now();
  routers.Mapper->Close();
  // The renew thread wakes at once instead of sleeping out its second.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 900ms);
  EXPECT_EQ(routers.Upnp->Unmaps, 1);
  EXPECT_EQ(routers.Upnp->UnmappedPort, 4321);
  const int maps = routers.Upnp->Maps;
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(routers.Upnp->Maps, maps) << "no renewal after Close";
}

TEST(PortMapper, APortTakenByAnotherComputerMeanwhileIsNotRemoved) {
  TPortMapLimits limits;
  limits.LeaseSeconds = 2;
  auto routers = Make({Answer(TPortMapKind::Mapped), Answer(TPortMapKind::Conflict, "10.0.0.9")},
                      {Answer(TPortMapKind::NoRouter)}, limits);
  ASSERT_EQ(routers.Mapper->Open(4321).Kind, TPortMapKind::Mapped);
  ASSERT_TRUE(test::WaitFor([&] { return !routers.Mapper->Mapped(); }, 10s));
  EXPECT_EQ(routers.Mapper->LastResult().Kind, TPortMapKind::Conflict);
  routers.Mapper->Close();
  EXPECT_EQ(routers.Upnp->Unmaps, 0);
}

TEST(PortMapper, ReopeningRemovesTheEarlierForwardingFirst) {
  auto routers = Make({Answer(TPortMapKind::Mapped)}, {Answer(TPortMapKind::NoRouter)});
  ASSERT_EQ(routers.Mapper->Open(4000).Kind, TPortMapKind::Mapped);
  ASSERT_EQ(routers.Mapper->Open(4001).Kind, TPortMapKind::Mapped);
  EXPECT_EQ(routers.Upnp->Unmaps, 1);
  EXPECT_EQ(routers.Upnp->UnmappedPort, 4000);
  const auto removed = routers.Upnp->Removed;
  routers.Mapper.reset();  // the program's end removes the forwarding too
  EXPECT_EQ(*removed, 4001);
}

TEST(PortMapTexts, TheReasonFollowsWhatTheRouterSaid) {
  EXPECT_EQ(UnreachableReason({TPortMapKind::NoRouter, "", "no answer"}), portmap_text::kNoRouter);
  EXPECT_EQ(UnreachableReason({TPortMapKind::Refused, "UPnP", "606 Action not authorized"}),
            std::string(portmap_text::kRefusedPrefix) + "UPnP 606 Action not authorized");
  EXPECT_EQ(UnreachableReason({TPortMapKind::Conflict, "UPnP", "192.168.0.7:4000"}),
            std::string(portmap_text::kConflictPrefix) + "192.168.0.7:4000");
  EXPECT_EQ(UnreachableReason({TPortMapKind::Mapped, "NAT-PMP", ""}),
            portmap_text::kStillUnreachable);
}

TEST(SharingPortMap, AsksTheRouterOnlyWhenTheMemberAllowsIt) {
  struct TCase {
    const char* Upnp;  // nullptr: nothing stored yet
    int Maps;
    std::string Reason;
  };
  const TCase cases[] = {
      {nullptr, 1, portmap_text::kNoRouter},
      {"1", 1, portmap_text::kNoRouter},
      {"0", 0, ""},  // the member forwards the port by hand
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Upnp ? c.Upnp : "(nothing stored)");
    test::TTempDir dir;
    // The registry file on Linux, a key under HKEY_CURRENT_USER on Windows.
    const std::string location = (dir.Path() / "talvesso.conf").string();
    if (c.Upnp) ASSERT_TRUE(platform::WriteRegistryString(location, "upnp", c.Upnp));
    auto routers = Make({Answer(TPortMapKind::NoRouter)}, {Answer(TPortMapKind::NoRouter)});
    TScriptedRouter* upnp = routers.Upnp;
    TSharingPortMap map(location, std::move(routers.Mapper));
    map.Open(4321);
    EXPECT_EQ(upnp->Maps, c.Maps);
    EXPECT_EQ(map.UnreachableReason(), c.Reason);
    // What the status shows: the router's answer, or nothing when it was not asked.
    const auto asked = map.LastAsked();
    ASSERT_EQ(asked.has_value(), c.Maps > 0);
    if (asked) EXPECT_EQ(asked->Kind, TPortMapKind::NoRouter);
  }
}

}  // namespace
}  // namespace talvesso
