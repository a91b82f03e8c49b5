// The shared upload budget: its arithmetic on a made-up clock, the automatic mode's steps, and
// a rough check over loopback that a limit holds while peers download.
#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

#include "fileserver/upload_pacer.h"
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
    int64_t StartRate;  // reached first with a few steps far below the target
    int64_t DelayUs, SentBytes;
    int64_t Low, High;  // the rate after the step
  } cases[] = {
      // Carried what it was allowed, queue empty: a quarter more.
      {"empty queue grows by a quarter", 1'000'000, 0, 100'000, 1'250'000, 1'250'000},
      {"half the target grows by an eighth", 1'000'000, 5'000, 100'000, 1'125'000, 1'125'000},
      {"at the target stays", 1'000'000, kTarget, 100'000, 1'000'000, 1'000'000},
      {"a little above the target falls a little", 1'000'000, kTarget * 3 / 2, 100'000, 956'250,
       956'250},
      {"twice the target falls by a twelfth", 1'000'000, 2 * kTarget, 100'000, 912'500, 912'500},
      {"five times the target falls by a third", 1'000'000, 5 * kTarget, 100'000, 650'000,
       650'000},
      {"ten times the target still falls by a third", 1'000'000, 10 * kTarget, 100'000, 650'000,
       650'000},
      {"no sample keeps the rate", 1'000'000, -1, 0, 1'000'000, 1'000'000},
      // Peers that take little: the rate stays within twice what went out.
      {"slow peers cap the growth", 1'000'000, 0, 10'000, 1'000'000, 1'000'000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDelayRate rate(kTarget);
    ASSERT_EQ(rate.Rate(), c.StartRate);
    const int64_t after = rate.Step(c.DelayUs, c.SentBytes, kStep);
    EXPECT_GE(after, c.Low);
    EXPECT_LE(after, c.High);
  }
}

TEST(DelayRate, YieldsToAHouseholdFlowWithinASecondButNotBelowHalfTheLine) {
  constexpr int64_t kStep = 100 * kMs;
  TDelayRate rate(8'000);
  // Alone on a 12.5 MB/s line whose queue grows by whatever comes in above the line's rate.
  constexpr double kLine = 12'500'000;
  double queue = 0;  // bytes
  auto carried = [&] { return std::min<int64_t>(rate.Rate(), 12'500'000) / 10; };
  double late = 0;
  for (int i = 0; i < 80; ++i) {
    queue = std::max(0.0, queue + (static_cast<double>(rate.Rate()) - kLine) / 10);
    if (i >= 60) late += static_cast<double>(carried()) * 10 / 20;
    rate.Step(static_cast<int64_t>(queue / kLine * 1e6), carried(), kStep);
  }
  EXPECT_GE(late, 0.9 * kLine) << "the rate stays close to the line's";
  EXPECT_LE(queue / kLine, 0.025) << "and the queue short";
  EXPECT_GE(rate.Ceiling(), 11'000'000);
  // A household upload fills the modem's queue: 100 ms of delay from now on.
  for (int i = 0; i < 10; ++i) rate.Step(100'000, carried(), kStep);
  EXPECT_LE(rate.Rate(), 12'500'000 / 2) << "half the line left within a second";
  EXPECT_GE(rate.Rate(), rate.Ceiling() * 45 / 100) << "never below about a fair share beside one flow";
}

TEST(DelayRate, AcknowledgementsFallingBehindEndTheSearch) {
  constexpr int64_t kStep = 100 * kMs;
  TDelayRate rate(8'000);
  while (rate.Rate() < 8'000'000) rate.Step(0, rate.Rate() / 10, kStep, rate.Rate() / 10);
  // The line takes 6 MB/s: the acknowledgements say so before any queue shows.
  const int64_t sent = rate.Rate() / 10;
  EXPECT_EQ(rate.Step(0, sent, kStep, 600'000), 6'000'000);
  rate.Step(0, 600'000, kStep, 600'000);
  EXPECT_LE(rate.Rate(), 6'000'000 * 102 / 100) << "no longer a quarter more a step";
}

TEST(DelayRate, QueueingDelayIsTheMedianOfTheConnections) {
  EXPECT_EQ(QueueingDelayUs({}), -1);
  EXPECT_EQ(QueueingDelayUs({{0, 0}}), -1) << "a connection without samples does not count";
  EXPECT_EQ(QueueingDelayUs({{5000, 1000}}), 4000);
  // One connection with a stale figure does not move the result.
  EXPECT_EQ(QueueingDelayUs({{5000, 1000}, {6000, 1000}, {900000, 1000}}), 5000);
}

TEST(UploadPacer, NewLimitAndStopReachWaitingSenders) {
  TUploadPacer pacer([](int, TTcpDelay&) { return false; });
  pacer.SetUploadLimit(1000);  // a block of 32 KiB would take half a minute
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
  EXPECT_EQ(pacer.BlockBytes(32768), 4096u) << "small blocks at a low limit";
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
