// The status surfaces read what the last network check and the router's forwarding came to:
// each outcome of a check and of a router's answer, and what a refused second check, a lost
// lease and the end of sharing do to what is shown.
#include "app/status_reports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_services.h"
#include "app/sharing_texts.h"
#include "portmap/portmap_texts.h"

namespace talvesso::test {
namespace {

using TReach = TReachabilityReport::TState;
using TForward = TForwardingReport::TState;

TEST(StatusReports, NetworkCheckOutcomes) {
  struct TCase {
    const char* Name;
    TNetworkCheckOutcome Outcome;
    TNetworkCheckResults Results;
    TReach State;
    std::string Problem;
  };
  TNetworkCheckOutcome finished;
  finished.Finished = true;
  TNetworkCheckOutcome heldByOther;
  heldByOther.PortUnavailable = true;
  heldByOther.Error = "Address already in use";
  const std::vector<TCase> cases = {
      {"reached from outside", finished, {-1, 5, 3, true}, TReach::Reachable, ""},
      // A slow line refuses the start, but the port was reached.
      {"slow line, still reached", finished, {-1, 1, 3, true}, TReach::Reachable, ""},
      {"not reached", finished, {-1, 5, 3, false}, TReach::Unreachable, sharing_text::kUnreachable},
      {"another program answered on the port", finished, {1, 5, 3, true}, TReach::Unreachable,
       std::string("4100") + sharing_text::kCheckPortSuffix},
      {"could not listen", heldByOther, {}, TReach::Unreachable, "Address already in use"},
  };
  for (const TCase& c : cases) {
    TFakeCheck fake;
    fake.Outcome = c.Outcome;
    fake.Answers = c.Results;
    TRecordedNetworkCheck check(fake);
    EXPECT_EQ(check.Report().State, TReach::NotChecked) << c.Name;
    const auto before = std::chrono::system_clock::now();
    check.Run("4100");
    const TReachabilityReport report = check.Report();
    EXPECT_EQ(fake.PortText, "4100") << c.Name;
    EXPECT_EQ(report.State, c.State) << c.Name;
    EXPECT_EQ(report.Problem, c.Problem) << c.Name;
    EXPECT_EQ(report.Port, 4100) << c.Name;
    EXPECT_GE(report.At, before) << c.Name;
  }
}

TEST(StatusReports, RefusedSecondCheckKeepsTheLastReport) {
  TFakeCheck fake;
  fake.Outcome.Finished = true;
  fake.Answers.PublicReachable = false;
  TRecordedNetworkCheck check(fake);
  check.Run("4100");
  fake.Outcome = {};  // another check was running: nothing was tested
  fake.Answers.PublicReachable = true;
  check.Run("4200");
  EXPECT_EQ(check.Report().State, TReach::Unreachable);
  EXPECT_EQ(check.Report().Port, 4100);
}

// A router of the test's making: what Open came to, readable as the real map tells it.
struct TRouter : TPortMap {
  void Open(int32_t) override { Asked = NextAnswer; }
  void Close() override { ++Closes; }
  std::string UnreachableReason() const override { return {}; }
  std::optional<TPortMapResult> NextAnswer;
  std::optional<TPortMapResult> Asked;
  int Closes = 0;
};

TEST(StatusReports, RouterAnswers) {
  struct TCase {
    const char* Name;
    std::optional<TPortMapResult> Answer;
    TForward State;
    std::string Method;
    int32_t ExternalPort;
    std::string Problem;
  };
  const std::vector<TCase> cases = {
      {"turned off by the member", std::nullopt, TForward::Off, "", 0, ""},
      {"mapped by UPnP", TPortMapResult{TPortMapKind::Mapped, "UPnP", ""}, TForward::Mapped, "UPnP",
       4100, ""},
      {"mapped by NAT-PMP", TPortMapResult{TPortMapKind::Mapped, "NAT-PMP", ""}, TForward::Mapped,
       "NAT-PMP", 4100, ""},
      {"no router", TPortMapResult{TPortMapKind::NoRouter, "", ""}, TForward::Failed, "", 0,
       portmap_text::kNoRouter},
      {"refused", TPortMapResult{TPortMapKind::Refused, "UPnP", "718 ConflictInMappingEntry"},
       TForward::Failed, "UPnP", 0,
       std::string(portmap_text::kRefusedPrefix) + "UPnP 718 ConflictInMappingEntry"},
      {"held for another computer", TPortMapResult{TPortMapKind::Conflict, "UPnP", "192.168.0.7"},
       TForward::Failed, "UPnP", 0, std::string(portmap_text::kConflictPrefix) + "192.168.0.7"},
  };
  for (const TCase& c : cases) {
    TRouter router;
    TRecordedPortMap map(router, [&router] { return router.Asked; });
    EXPECT_EQ(map.Report().State, TForward::NotAsked) << c.Name;
    router.NextAnswer = c.Answer;
    map.Open(4100);
    const TForwardingReport report = map.Report();
    EXPECT_EQ(report.State, c.State) << c.Name;
    EXPECT_EQ(report.Method, c.Method) << c.Name;
    EXPECT_EQ(report.ExternalPort, c.ExternalPort) << c.Name;
    EXPECT_EQ(report.Problem, c.Problem) << c.Name;
  }
}

TEST(StatusReports, LostLeaseAndEndOfSharing) {
  TRouter router;
  TRecordedPortMap map(router, [&router] { return router.Asked; });
  router.NextAnswer = TPortMapResult{TPortMapKind::Mapped, "UPnP", ""};
  map.Open(4100);
  ASSERT_EQ(map.Report().State, TForward::Mapped);
  // A renewal the router refused: the forwarding holds no longer.
  router.Asked = TPortMapResult{TPortMapKind::NoRouter, "", ""};
  EXPECT_EQ(map.Report().State, TForward::Failed);
  EXPECT_EQ(map.Report().Problem, portmap_text::kNoRouter);
  // Sharing stopped: the forwarding went, nothing is forwarded.
  router.Asked = TPortMapResult{TPortMapKind::Mapped, "UPnP", ""};
  map.Close();
  EXPECT_EQ(router.Closes, 1);
  EXPECT_EQ(map.Report().State, TForward::NotAsked);

  // A refusal stays readable after the failed start closed the map.
  router.NextAnswer = TPortMapResult{TPortMapKind::Refused, "UPnP", "606"};
  map.Open(4100);
  map.Close();
  EXPECT_EQ(map.Report().State, TForward::Failed);
  EXPECT_EQ(map.Report().Problem, std::string(portmap_text::kRefusedPrefix) + "UPnP 606");
}

}  // namespace
}  // namespace talvesso::test
