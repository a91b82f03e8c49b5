// The shared upload budget: its arithmetic on a made-up clock, the automatic mode's steps, and
// a rough check over loopback that a limit holds while peers download.
#include "fileserver/upload_pacer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <variant>

#include "fileserver_fixture.h"

namespace talvesso::test {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMs = 1'000'000;  // ns

// One step of a budget's script: book bytes at a time and expect the send time, give bytes
// back, or change the rate.
struct TBook {
  int64_t Bytes, NowNs, ExpectedNs;
};
struct TRefund {
  int64_t Bytes;
};
struct TRate {
  int64_t BytesPerSecond, NowNs;
  bool Keep;
};
using TOp = std::variant<TBook, TRefund, TRate>;

struct TBudgetCase {
  const char* Name;
  int64_t BurstNs;
  std::vector<TOp> Ops;
};

TEST(SendBudget, BooksTheLinesTime) {
  const TBudgetCase cases[] = {
      {"no limit: at once", 20 * kMs, {TRate{0, 0, false}, TBook{32768, 5, 5}, TBook{32768, 5, 5}}},
      {"blocks back to back are spaced by their cost",
       0,
       {TRate{1'000'000, 0, false}, TBook{1000, 0, 0}, TBook{1000, 0, 1 * kMs},
        TBook{1000, 0, 2 * kMs}, TBook{3000, 0, 3 * kMs}, TBook{1, 0, 6 * kMs}}},
      {"idle time saves up no more than the burst",
       5 * kMs,
       {TRate{1'000'000, 0, false}, TBook{1000, 1000 * kMs, 1000 * kMs},
        TBook{4000, 1000 * kMs, 1000 * kMs}, TBook{1000, 1000 * kMs, 1000 * kMs},
        TBook{1000, 1000 * kMs, 1001 * kMs}}},
      {"a refund gives the time back",
       0,
       {TRate{1'000'000, 0, false}, TBook{1000, 0, 0}, TBook{1000, 0, 1 * kMs}, TRefund{1000},
        TBook{1000, 0, 1 * kMs}}},
      {"a new limit holds at once, dropping the old bookings",
       0,
       {TRate{1000, 0, false}, TBook{1000, 0, 0}, TBook{1000, 0, 1000 * kMs},
        TRate{1'000'000, 10 * kMs, false}, TBook{1000, 10 * kMs, 10 * kMs},
        TBook{1000, 10 * kMs, 11 * kMs}}},
      {"a corrected rate keeps the bookings made",
       0,
       {TRate{1000, 0, false}, TBook{1000, 0, 0}, TBook{1000, 0, 1000 * kMs},
        TRate{1'000'000, 10 * kMs, true}, TBook{1000, 10 * kMs, 2000 * kMs},
        TBook{1000, 10 * kMs, 2001 * kMs}}},
      {"fractions of a nanosecond add up",
       0,
       {TRate{3, 0, false}, TBook{1, 0, 0}, TBook{1, 0, 333'333'333}, TBook{1, 0, 666'666'666},
        TBook{3, 0, 1'000'000'000}}},
  };
  for (const TBudgetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSendBudget budget(c.BurstNs);
    for (const TOp& op : c.Ops) {
      if (auto* book = std::get_if<TBook>(&op))
        EXPECT_EQ(budget.Reserve(book->Bytes, book->NowNs), book->ExpectedNs);
      else if (auto* refund = std::get_if<TRefund>(&op))
        budget.Refund(refund->Bytes);
      else if (auto* rate = std::get_if<TRate>(&op))
        budget.SetRate(rate->BytesPerSecond, rate->NowNs, rate->Keep);
    }
  }
}

// Senders that each book a block as soon as their last one went: over any 10 s the bytes that
// went out stay within a burst and a block per sender of the rate, for 1 to 50 senders.
TEST(SendBudget, HoldsTheRateOverTenSecondsWhateverTheNumberOfSenders) {
  for (int senders : {1, 5, 20, 50}) {
    SCOPED_TRACE(senders);
    constexpr int64_t kRate = 1'250'000;
    constexpr int64_t kBlock = 32768;
    TSendBudget budget;
    budget.SetRate(kRate, 0);
    std::vector<int64_t> nextAsk(static_cast<size_t>(senders), 0);
    std::vector<int64_t> sentBy(static_cast<size_t>(senders), 0);
    int64_t inWindow = 0;
    for (;;) {
      // The sender asking first is the one whose last block went earliest.
      auto it = std::min_element(nextAsk.begin(), nextAsk.end());
      const int64_t at = budget.Reserve(kBlock, *it);
      if (at >= 12'000 * kMs) break;
      if (at >= 2'000 * kMs) {
        inWindow += kBlock;
        sentBy[static_cast<size_t>(it - nextAsk.begin())] += kBlock;
      }
      *it = at;
    }
    const double held = static_cast<double>(inWindow) / (kRate * 10.0);
    EXPECT_NEAR(held, 1.0, 0.01);
    const auto [least, most] = std::minmax_element(sentBy.begin(), sentBy.end());
    EXPECT_LE(*most - *least, kBlock) << "every sender gets the same share";
  }
}

TEST(DelayRate, StepsTowardsTheTargetDelay) {
  constexpr int64_t kTarget = 10'000;  // us
  constexpr int64_t kStep = 100 * kMs;
  struct TCase {
    const char* Name;
    int64_t DelayUs, SentBytes, DeliveredBytes;  // -1: not known
    int64_t Expected;                            // the rate after one step from the start (1 MB/s)
  } cases[] = {
      // Carried what it was allowed, queue empty: a quarter more.
      {"empty queue grows by a quarter", 0, 100'000, -1, 1'250'000},
      {"half the target grows by an eighth", 5'000, 100'000, -1, 1'125'000},
      {"at the target stays", kTarget, 100'000, -1, 1'000'000},
      // A queue above the target ends the search: what the line carried, less enough to
      // drain the queue within a quarter of a second, but never below half.
      {"a little above the target drains a little", kTarget * 3 / 2, 100'000, -1, 940'000},
      {"three times the target", 3 * kTarget, 100'000, -1, 880'000},
      {"ten times the target", 10 * kTarget, 100'000, -1, 600'000},
      {"thirty times the target halves", 30 * kTarget, 100'000, -1, 500'000},
      {"from what the peers acknowledged", 2 * kTarget, 100'000, 80'000, 736'000},
      {"no sample keeps the rate", -1, 0, -1, 1'000'000},
      // Peers that take little: the rate stays within twice what went out.
      {"slow peers cap the growth", 0, 10'000, -1, 1'000'000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDelayRate rate(kTarget);
    ASSERT_EQ(rate.Rate(), TDelayRate::kStartRate);
    // (within a byte: the arithmetic is in floating point)
    EXPECT_NEAR(rate.Step(c.DelayUs, c.SentBytes, kStep, c.DeliveredBytes), c.Expected, 1);
  }
}

// A 12.5 MB/s line with a FIFO in front, stepped every 100 ms: the agent's connections put
// out what the rate says (they are paced), the queue grows by whatever comes in above the
// line's rate, and the delay the agent sees is that queue plus a little noise of the hosts.
// From step 100 a household upload starts at a quarter of the line and doubles what it
// offers every step until its window keeps the queue at 100 ms; while the queue stands the
// FIFO serves both in proportion to what they offer, so the agent sees its acknowledgements
// fall behind its pace. At step 200 the household flow ends.
TEST(DelayRate, HoldsTheLineYieldsToAHouseholdFlowAndComesBack) {
  constexpr int64_t kStep = 100 * kMs;
  constexpr double kLine = 12'500'000;
  constexpr int64_t kTarget = 8'000;
  TDelayRate rate(kTarget);
  double queue = 0;  // seconds
  double householdOffer = 0;
  std::vector<double> agent, household;  // what each carried per step, bytes per second
  for (int i = 0; i < 300; ++i) {
    const bool busy = i >= 100 && i < 200;
    const double offer = static_cast<double>(rate.Rate());
    householdOffer = !busy                 ? 0
                     : householdOffer == 0 ? kLine / 4
                                           : std::min(2 * householdOffer, kLine);
    const double total = offer + householdOffer;
    const double served = total > kLine || queue > 0 ? kLine / std::max(total, 1.0) : 1.0;
    const double wire = std::min(offer * served, kLine);
    agent.push_back(wire);
    household.push_back(std::min(householdOffer * served, kLine - wire));
    queue = std::max(0.0, queue + (total - kLine) / kLine * 0.1);
    if (busy) queue = std::min(queue, 0.1);  // the household's window holds it there
    const int64_t noiseUs = (i % 3) * 1'000;
    rate.Step(static_cast<int64_t>(queue * 1e6) + noiseUs, rate.Rate() / 10 * 5 / 4, kStep,
              static_cast<int64_t>(wire / 10));
    if (i >= 50 && i < 100) {
      EXPECT_LE(queue, 2.0 * kTarget / 1e6) << "step " << i << ": the queue stays short";
    }
  }
  auto average = [](const std::vector<double>& v, int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) sum += v[i];
    return sum / (to - from);
  };
  EXPECT_GE(average(agent, 20, 50), 0.9 * kLine)
      << "the search's overshoot drains without a spell far below the line";
  EXPECT_GE(average(agent, 50, 100), 0.95 * kLine) << "alone, close to the line";
  EXPECT_GE(rate.Ceiling(), 0.95 * kLine);
  EXPECT_LE(rate.Ceiling(), kLine * 1.01);
  EXPECT_GE(average(household, 100, 110), 0.5 * kLine) << "the household flow's first second";
  EXPECT_LE(agent[103], 0.4 * kLine) << "most of the line left within a few tenths of a second";
  // At its floor the agent offers 35% of the line beside the household's 100%: the FIFO
  // gives it about a quarter.
  EXPECT_GE(average(agent, 120, 200), 0.25 * kLine) << "the downloads go on beside it";
  EXPECT_GE(average(agent, 215, 300), 0.93 * kLine) << "back within a second and a half after it";
}

// Beside a settled line, a queue that jumps within a step while the peers get less than
// their pace is another flow (the FIFO hands it part of the line): the rate drops at once to
// its floor; so are two steps running well short while the queue stands above the target,
// and a single one while the queue leaps past it. A queue that climbs, or jumps while the
// peers take all the pace, is the agent's own, and costs only what drains it; one step short
// without such a leap is the acknowledgements' bunching.
TEST(DelayRate, TellsAnotherFlowFromItsOwnQueue) {
  constexpr int64_t kStep = 100 * kMs;
  constexpr int64_t kLine = 12'000'000;
  struct TStep {
    int64_t DelayUs;
    int DeliveredPercent;  // of the pace
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;  // after settling
    bool Yields;
  } cases[] = {
      {"a jump to 40 ms, the peers short", {{40'000, 85}}, true},
      {"a jump to 100 ms, the peers short", {{100'000, 90}}, true},
      {"the peers far short over two steps while a queue begins", {{6'000, 70}, {6'500, 70}}, true},
      {"the queue leaps past the target while the peers fall a quarter short in that step",
       {{4'000, 100}, {9'000, 75}},
       true},
      {"two steps running a sixth short while the queue stands above the target",
       {{12'000, 83}, {12'500, 83}},
       true},
      {"a climb to 38 ms", {{12'000, 100}, {26'000, 100}, {38'000, 100}}, false},
      {"two steps a fifth short without a queue", {{3'000, 80}, {3'000, 80}}, false},
      {"a jump to 40 ms, the peers take all the pace", {{40'000, 100}}, false},
      {"one step's acknowledgements a quarter short, the queue unmoved",
       {{4'000, 100}, {4'500, 75}},
       false},
      {"the queue creeps past the target while one step's acknowledgements fall short",
       {{7'000, 100}, {9'000, 75}},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The acknowledgements judged over two steps, as the pacer does.
    TDelayRate rate(8'000);
    for (int i = 0; i < 60; ++i) {
      const int64_t delivered = std::min(rate.Rate(), kLine) / 10;
      rate.Step(rate.Rate() > kLine ? 10'000 : 2'000, rate.Rate() / 10, kStep, delivered, 2);
    }
    ASSERT_GE(rate.Ceiling(), kLine * 9 / 10);
    const double floor = TDelayRate::kFloorShare * static_cast<double>(rate.Ceiling());
    for (const TStep& step : c.Steps)
      rate.Step(step.DelayUs, rate.Rate() / 10, kStep,
                rate.Rate() / 10 * step.DeliveredPercent / 100, 2);
    if (c.Yields)
      EXPECT_NEAR(static_cast<double>(rate.Rate()), floor, 1.0);
    else
      EXPECT_GE(static_cast<double>(rate.Rate()), 0.6 * static_cast<double>(kLine));
  }
}

TEST(DelayRate, AcknowledgementsFallingBehindThePaceEndTheSearch) {
  constexpr int64_t kStep = 100 * kMs;
  constexpr int64_t kLine = 6'000'000;
  TDelayRate rate(8'000);
  // The line takes 6 MB/s; its queue never shows (the acknowledgements say it first).
  int ended = -1;
  for (int i = 0; i < 60; ++i) {
    const int64_t before = rate.Rate();
    const int64_t delivered = std::min(rate.Rate(), kLine) / 10;
    rate.Step(0, rate.Rate() / 10, kStep, delivered);
    if (ended < 0 && rate.Rate() < before) ended = i;
    if (ended >= 0) {
      EXPECT_GE(rate.Rate(), kLine * 85 / 100) << "step " << i;
      EXPECT_LE(rate.Rate(), kLine * 5 / 4) << "step " << i << ": no longer a quarter more a step";
    }
  }
  EXPECT_GE(ended, 0) << "the search ended near what the line took";
  EXPECT_LE(ended, 15);
  EXPECT_NEAR(rate.Ceiling(), kLine, kLine / 100);
}

// The search overshoots the line before the queue shows, and ends on a queue far above the
// target with a deep cut; the round-trip times then show that queue for a few more steps
// while it drains at the line's rate. That is the agent's own queue, not another flow: no
// drop to the floor.
TEST(DelayRate, TheSearchsOwnOvershootIsNotAnotherFlow) {
  constexpr int64_t kStep = 100 * kMs;
  constexpr int64_t kLine = 6'000'000;
  TDelayRate rate(8'000);
  while (rate.Rate() < kLine * 6 / 5) rate.Step(0, rate.Rate() / 10, kStep, rate.Rate() / 10);
  rate.Step(70'000, rate.Rate() / 10, kStep, kLine / 10);
  ASSERT_LT(rate.Rate(), kLine * 3 / 4) << "the search ended with a cut to drain the queue";
  for (int64_t delayUs : {80'000, 60'000, 40'000, 20'000}) {
    rate.Step(delayUs, rate.Rate() / 10, kStep, kLine / 10);
    EXPECT_GE(rate.Rate(), kLine * 6 / 10) << "at " << delayUs << " us";
  }
}

// Settles a rate on a 12 MB/s line whose queue shows above it.
TDelayRate SettledNearTheLine(int64_t line) {
  TDelayRate rate(8'000);
  for (int i = 0; i < 60; ++i) {
    const int64_t delivered = std::min(rate.Rate(), line) / 10;
    rate.Step(rate.Rate() > line ? 10'000 : 2'000, rate.Rate() / 10, 100 * kMs, delivered);
  }
  return rate;
}

// A crowd of peers starting at once sends its first windows before the rate holds them: the
// queue they leave, with few acknowledgements yet, is not another flow's. The same queue
// without them is.
TEST(DelayRate, ACrowdOfNewConnectionsIsNotAnotherFlow) {
  constexpr int64_t kLine = 12'000'000;
  for (bool joined : {true, false}) {
    SCOPED_TRACE(joined ? "after a crowd joined" : "without newcomers");
    TDelayRate rate = SettledNearTheLine(kLine);
    ASSERT_GE(rate.Ceiling(), kLine * 9 / 10);
    if (joined) rate.ConnectionsJoined();
    for (int64_t delayUs : {30'000, 26'000, 20'000})
      rate.Step(delayUs, rate.Rate() / 10, 100 * kMs, rate.Rate() / 10 * 6 / 10);
    if (joined)
      EXPECT_GE(rate.Rate(), kLine * 8 / 10);
    else
      EXPECT_LE(rate.Rate(), kLine / 2);
  }
}

// More than the rate reaches the line (the sockets pass on what they took in earlier): the
// peers acknowledge above the rate. A queue that grows step after step is cut, although the
// rate alone would let it drain; one that stands is left to drain.
TEST(DelayRate, AQueueThatGoesOnGrowingIsCutWhateverTheRate) {
  constexpr int64_t kLine = 12'000'000;
  struct TCase {
    const char* Name;
    std::vector<int64_t> DelaysUs;
    bool Cut;
  } cases[] = {
      {"growing", {10'000, 12'000, 14'000, 16'000, 18'000}, true},
      {"standing", {12'000, 12'000, 12'000, 12'000, 12'000}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDelayRate rate = SettledNearTheLine(kLine);
    const int64_t before = rate.Rate();
    for (int64_t delayUs : c.DelaysUs)
      rate.Step(delayUs, rate.Rate() / 10, 100 * kMs, kLine * 12 / 100);
    if (c.Cut)
      EXPECT_LT(rate.Rate(), before * 95 / 100);
    else
      EXPECT_EQ(rate.Rate(), before);
  }
}

// Acknowledgements arrive bunched: one step may show twice the line. The line's known rate
// follows what it carried over a second or so, not that step.
TEST(DelayRate, BunchedAcknowledgementsDoNotRaiseTheLinesRate) {
  constexpr int64_t kLine = 12'000'000;
  TDelayRate rate = SettledNearTheLine(kLine);
  const int64_t ceiling = rate.Ceiling();
  rate.Step(2'000, rate.Rate() / 10, 100 * kMs, 2 * kLine / 10);
  EXPECT_LE(rate.Ceiling(), ceiling * 115 / 100);
}

TEST(DelayRate, ConnectionsFallingBehindBesideAHouseholdFlowKeepTheFloor) {
  constexpr int64_t kStep = 100 * kMs;
  TDelayRate rate(8'000);
  for (int i = 0; i < 40; ++i) {
    const int64_t delivered = std::min<int64_t>(rate.Rate(), 12'000'000) / 10;
    rate.Step(rate.Rate() > 12'000'000 ? 12'000 : 0, rate.Rate() / 10, kStep, delivered);
  }
  ASSERT_GE(rate.Ceiling(), 11'000'000);
  // The household's flow fills the queue and the peers' acknowledgements dwindle.
  for (int i = 0; i < 20; ++i) {
    rate.Step(100'000, rate.Rate() / 10, kStep, 50'000);
    EXPECT_GE(rate.Rate(), TDelayRate::kFloorShare * static_cast<double>(rate.Ceiling()) - 1)
        << "step " << i;
  }
}

TEST(DelayRate, QueueingDelayIsTheMedianOfTheConnections) {
  EXPECT_EQ(QueueingDelayUs({}), -1);
  EXPECT_EQ(QueueingDelayUs({{0, 0}}), -1) << "a connection without samples does not count";
  EXPECT_EQ(QueueingDelayUs({{5000, 1000}}), 4000);
  // One connection with a stale figure does not move the result.
  EXPECT_EQ(QueueingDelayUs({{5000, 1000}, {6000, 1000}, {900000, 1000}}), 5000);
}

TEST(FairShare, CapsEveryConnectionNearAnEqualShare) {
  constexpr int64_t kStep = 100 * kMs;
  struct TCase {
    const char* Name;
    std::vector<std::vector<int64_t>> Steps;  // bytes each connection delivered, step by step
    int64_t Expected;                         // the cap after the last step
  } cases[] = {
      {"a single connection is not capped", {{1'200'000}}, 0},
      {"nothing delivered yet", {{0, 0, 0}}, 0},
      {"two alike", {{600'000, 600'000}}, 6'600'000},
      {"beyond any home line (loopback)", {{20'000'000, 20'000'000}}, 0},
      {"one taking more does not change the equal share", {{600'000, 300'000, 300'000}}, 4'400'000},
      // Under half an equal share: held back elsewhere, it keeps what it takes.
      {"a slow peer leaves the rest to the other", {{1'190'000, 10'000}}, 13'090'000},
      // The line's rate is averaged over steps: half of the change at once.
      {"the line's rate follows in halves", {{600'000, 600'000}, {300'000, 300'000}}, 4'950'000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFairShare fair;
    int64_t share = -1;
    for (const auto& step : c.Steps) share = fair.Step(step, kStep);
    EXPECT_EQ(share, c.Expected);
    EXPECT_EQ(fair.Share(), c.Expected);
  }
}

// The pacer on a made-up clock with made-up connections: what it reads from them and which
// caps it sets on them.
struct TFakeLine {
  int64_t NowNs = 0;
  std::map<int, TTcpDelay> Delays;
  std::map<int, int64_t> Paces;  // the last cap set per connection (0: none)
  bool PacingWorks = true;

  TUploadPacer MakePacer() {
    return TUploadPacer(
        [this](int fd, TTcpDelay& d) {
          auto it = Delays.find(fd);
          if (it == Delays.end()) return false;
          d = it->second;
          return true;
        },
        [this](int fd, int64_t rate) {
          if (!PacingWorks) return false;
          Paces[fd] = rate;
          return true;
        },
        [this] { return NowNs; });
  }
  // 100 ms pass; each connection delivers its bytes at `queueUs` of queueing delay; a sender
  // then asks for `sentBytes`, which runs the pacer's step.
  void Step(TUploadPacer& pacer, const std::map<int, int64_t>& delivered, int64_t queueUs,
            int64_t sentBytes = 1000) {
    NowNs += 100 * kMs;
    for (const auto& [fd, bytes] : delivered) {
      TTcpDelay& d = Delays[fd];
      d.MinRttUs = 1'000;
      d.RttUs = 1'000 + queueUs;
      d.BytesAcked += static_cast<uint64_t>(bytes);
    }
    // The clock stands still while the sender waits: it gives up instead of waiting forever.
    int asked = 0;
    ASSERT_TRUE(pacer.Acquire(sentBytes, [&] { return ++asked > 1; }));
  }
};

TEST(UploadPacer, CapsTheConnectionsWithoutALimit) {
  TFakeLine line;
  TUploadPacer pacer = line.MakePacer();
  pacer.AddConnection(3);
  pacer.AddConnection(4);
  line.Step(pacer, {{3, 0}, {4, 0}}, 0);  // first figures
  EXPECT_EQ(pacer.ConnectionPace(), 0) << "nothing measured yet";
  line.Step(pacer, {{3, 900'000}, {4, 300'000}}, 0);
  EXPECT_EQ(pacer.CurrentRate(), 0) << "no budget";
  EXPECT_EQ(pacer.ConnectionPace(), 6'600'000);
  EXPECT_EQ(line.Paces[3], 6'600'000);
  EXPECT_EQ(line.Paces[4], 6'600'000);

  pacer.AddConnection(5);
  EXPECT_EQ(line.Paces[5], 6'600'000) << "a newcomer starts at the others' pace";
  pacer.RemoveConnection(4);
  EXPECT_EQ(line.Paces[4], 0) << "a connection leaving is no longer capped";

  pacer.SetUploadLimit(5'000'000);
  EXPECT_EQ(pacer.CurrentRate(), 5'000'000);
  EXPECT_EQ(line.Paces[3], 0) << "a limit is held by the budget alone";
  EXPECT_EQ(line.Paces[5], 0);
  line.Step(pacer, {{3, 250'000}, {5, 250'000}}, 0);
  EXPECT_EQ(line.Paces[3], 0) << "and no step caps them under a limit";
}

TEST(UploadPacer, AutomaticModeHoldsItsRateWithTheSendersTurns) {
  TFakeLine line;
  TUploadPacer pacer = line.MakePacer();
  pacer.SetAutomatic(true, 8'000);
  ASSERT_TRUE(pacer.Automatic());
  std::vector<int> fds;
  for (int fd = 3; fd < 23; ++fd) {
    fds.push_back(fd);
    pacer.AddConnection(fd);
  }
  EXPECT_EQ(pacer.CurrentRate(), 20 * TUploadPacer::kStartShare)
      << "many connections begin with a part each that can be measured";
  auto each = [&](int64_t rate) {
    std::map<int, int64_t> bytes;
    for (int fd : fds) bytes[fd] = rate / 10 / std::ssize(fds);
    return bytes;
  };
  const int64_t start = pacer.CurrentRate();
  line.Step(pacer, each(0), 0, start / 10);
  int64_t last = pacer.CurrentRate();
  // Every connection delivers what the budget lets out.
  int64_t ackedBefore = 0, acked = 0;
  for (int i = 0; i < 8; ++i) {
    ackedBefore = acked;
    acked = last;
    line.Step(pacer, each(last), 0, last / 10);
    EXPECT_GE(pacer.CurrentRate(), last);
    last = pacer.CurrentRate();
  }
  EXPECT_GT(last, 2 * start) << "an empty queue: the rate grows";
  EXPECT_TRUE(line.Paces.empty() || std::all_of(line.Paces.begin(), line.Paces.end(),
                                                [](const auto& p) { return p.second == 0; }))
      << "no connection is paced: the system would send a slow one's data in bursts";
  EXPECT_EQ(pacer.BlockBytes(1 << 20, 1 << 20), static_cast<size_t>(last / 400))
      << "short blocks, 2.5 ms of the rate each, keep the modem's queue short";
  // A 100 ms queue ends the search: what the peers acknowledged over the last two steps,
  // less 40% to drain it.
  ackedBefore = acked;
  acked = last;
  line.Step(pacer, each(last), 100'000, last / 10);
  EXPECT_EQ(pacer.LastDelayUs(), 100'000);
  const int64_t delivered = (each(ackedBefore).at(3) + each(acked).at(3)) * 20 * 10 / 2;
  EXPECT_NEAR(pacer.CurrentRate(), delivered * 6 / 10, 2 * 20 * 10);

  pacer.SetAutomatic(false);
  EXPECT_EQ(pacer.CurrentRate(), 0);
  EXPECT_EQ(pacer.BlockBytes(1 << 20, 1 << 22), size_t{1} << 22);
}

// A crowd of peers connecting at once waits in the modem's queue with its handshakes: each
// newcomer's smoothed round trip starts near 400 ms and comes down over its first
// acknowledgements, while its lowest round trip is soon the line's. That is no queue: the
// figure stays the settled connections' until a newcomer's round trip stops falling.
TEST(UploadPacer, ANewcomersHandshakeIsNoQueue) {
  TFakeLine line;
  TUploadPacer pacer = line.MakePacer();
  pacer.SetAutomatic(true, 8'000);
  std::map<int, int64_t> settled;
  for (int fd = 3; fd < 8; ++fd) {
    pacer.AddConnection(fd);
    settled[fd] = 100'000;
  }
  for (int i = 0; i < 3; ++i) line.Step(pacer, settled, 2'000);
  ASSERT_EQ(pacer.LastDelayUs(), 2'000);

  std::vector<int> newcomers;
  for (int fd = 8; fd < 20; ++fd) {
    pacer.AddConnection(fd);
    newcomers.push_back(fd);
    line.Delays[fd] = {390'000, 390'000, 0};  // the handshake's round trip alone
  }
  int64_t rtt = 390'000;
  for (int i = 0; i < 6; ++i) {
    line.Step(pacer, settled, 2'000);
    EXPECT_EQ(pacer.LastDelayUs(), 2'000) << "step " << i;
    rtt = std::max<int64_t>(3'000, rtt * 7 / 8);
    for (int fd : newcomers) {
      TTcpDelay& d = line.Delays[fd];
      d.MinRttUs = 1'000;
      d.RttUs = rtt;
      d.BytesAcked += 30'000;
    }
  }
  // Their round trips have come down to what they are and stay there: now they count.
  for (int i = 0; i < 2; ++i) {
    for (int fd : newcomers) {
      line.Delays[fd].RttUs = 9'000;
      line.Delays[fd].BytesAcked += 30'000;
    }
    line.Step(pacer, settled, 2'000);
  }
  EXPECT_EQ(pacer.LastDelayUs(), 8'000);
}

// A peer on the home network never waits in the modem's queue: the automatic mode neither
// holds its blocks nor counts them, and its round trips stay out of the queue's figure. A limit
// set by the member still holds it.
TEST(UploadPacer, LeavesTheHomeNetworkToItselfUnlessALimitIsSet) {
  TFakeLine line;
  TUploadPacer pacer = line.MakePacer();
  pacer.SetAutomatic(true, 8'000);
  pacer.AddConnection(3);
  pacer.AddConnection(4, TPeerRoute::HomeNetwork);
  line.Step(pacer, {{3, 0}, {4, 0}}, 0);
  line.Delays[4].RttUs = 40'000;  // its peer's delayed acknowledgements
  line.Step(pacer, {{3, 100'000}}, 0);
  EXPECT_EQ(pacer.LastDelayUs(), 0) << "only the uplink's connections tell the queue";
  const int64_t rate = pacer.CurrentRate();
  ASSERT_GT(rate, 0);
  EXPECT_EQ(pacer.BlockBytes(32768, 1 << 19, TPeerRoute::HomeNetwork), size_t{1} << 19);
  EXPECT_LT(pacer.BlockBytes(32768, 1 << 19), size_t{1} << 19);
  // A second's worth of the rate, at once: nothing is booked for it.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(pacer.Acquire(rate / 10, [] { return true; }, TPeerRoute::HomeNetwork));
  // The clock stands still: a sender that would have to wait gives up at its second look.
  int asked = 0;
  const auto secondLook = [&] { return ++asked > 1; };
  EXPECT_TRUE(pacer.Acquire(1000, secondLook)) << "the uplink's budget is untouched";

  pacer.SetUploadLimit(1000);
  ASSERT_TRUE(pacer.Acquire(32768, {}, TPeerRoute::HomeNetwork));  // the first goes at once
  asked = 0;
  EXPECT_FALSE(pacer.Acquire(32768, secondLook, TPeerRoute::HomeNetwork))
      << "under a limit the home network's blocks wait their turn";
  EXPECT_EQ(pacer.BlockBytes(32768, 1 << 19, TPeerRoute::HomeNetwork), 4096u);
}

TEST(UploadPacer, NewLimitAndStopReachWaitingSenders) {
  TUploadPacer pacer([](int, TTcpDelay&) { return false; });
  pacer.SetUploadLimit(1000);             // a block of 32 KiB would take half a minute
  ASSERT_TRUE(pacer.Acquire(32768, {}));  // the first one goes at once
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_TRUE(pacer.Acquire(32768, {}));
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done.load());
  pacer.SetUploadLimit(0);
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done.load()) << "lifting the limit lets the waiting sender go";
  waiter.join();

  pacer.SetUploadLimit(1000);
  ASSERT_TRUE(pacer.Acquire(32768, {}));
  std::atomic<bool> stop{false};
  std::atomic<int> result{-1};
  std::thread stopped([&] { result = pacer.Acquire(32768, [&] { return stop.load(); }); });
  std::this_thread::sleep_for(100ms);
  stop = true;
  for (int i = 0; i < 500 && result < 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(result.load(), 0) << "a stop ends the wait without sending";
  stopped.join();
  EXPECT_EQ(pacer.BlockBytes(32768, 1 << 19), 4096u) << "small blocks at a low limit";
}

// Over loopback, peers downloading at once under a limit take about as long as the limit
// says. Loose bounds: a busy machine may be slower, never much faster.
TEST_F(TFileServerTest, UploadLimitHoldsOverLoopback) {
  StartServer();
  constexpr int64_t kLimit = 4'000'000;
  constexpr int kPeers = 4;
  constexpr int64_t kSize = 2'000'000;
  Server->SetUploadLimit(kLimit);
  EXPECT_EQ(Server->UploadLimit(), kLimit);
  const auto path = SparseFile("big.bin", kSize);
  std::vector<std::unique_ptr<TPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<TPeer>());
    ASSERT_TRUE(peers.back()->Connect(Port));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& peer : peers) ASSERT_TRUE(peer->Send(DownloadRequest(path.string())));
  std::vector<std::thread> readers;
  std::atomic<int64_t> received{0};
  for (auto& peer : peers)
    readers.emplace_back([&, p = peer.get()] {
      TReply reply = ReadReply(*p, 0, kSize);
      received += static_cast<int64_t>(reply.Bytes.size());
    });
  for (auto& r : readers) r.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(received.load(), kPeers * kSize);
  const double expected = static_cast<double>(kPeers * kSize) / kLimit;  // 2 s
  EXPECT_GE(seconds, 0.85 * expected) << "the limit was exceeded";
  EXPECT_LE(seconds, 10 * expected);
}

}  // namespace
}  // namespace talvesso::test
