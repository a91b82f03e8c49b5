// What the file server lets out onto the member's uplink: one budget shared by every sender.
// A set limit (bytes per second) is held over any window of a few seconds; without one, the
// automatic mode holds the total just below the rate at which the modem's queue starts to grow,
// judged from the connections' own round-trip times, so the rest of the household keeps a
// short queue. Senders take their blocks in the order they ask, one block each at a time, so
// every running download gets the same share of what the budget allows; without a budget each
// connection's pace onto the wire is capped near an equal share of the line.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace talvesso {

// A rate budget on a clock given by the caller (nanoseconds), so its arithmetic is testable:
// a byte costs 1e9 / rate ns of the line's time; after an idle spell at most `burst` of
// saved-up time may go at once.
class TSendBudget {
 public:
  static constexpr int64_t kDefaultBurstNs = 20'000'000;  // 20 ms of the line

  explicit TSendBudget(int64_t burstNs = kDefaultBurstNs) : BurstNs_(burstNs) {}

  // 0 = no limit. Reservations made at the old rate are dropped, so the new one holds at once,
  // unless `keepBookings` (a small correction of a running rate).
  void SetRate(int64_t bytesPerSecond, int64_t nowNs, bool keepBookings = false);
  int64_t Rate() const { return Rate_; }
  // Reserves `bytes`; returns when they may go out (>= nowNs; nowNs when there is no limit).
  int64_t Reserve(int64_t bytes, int64_t nowNs);
  // Gives back bytes reserved but not sent (a short write, the end of a file).
  void Refund(int64_t bytes);

 private:
  int64_t CostNs(int64_t bytes) const;

  int64_t BurstNs_;
  int64_t Rate_ = 0;
  int64_t NextNs_ = 0;   // where the line's time is booked up to
  int64_t CarryNs_ = 0;  // parts of a nanosecond booked, times the rate
};

// The automatic mode's rate, step by step from the queueing delay its connections see
// (smoothed rtt minus the lowest rtt seen) and what the peers acknowledged. Below the target
// it grows: by up to a quarter a step while the line's rate is unknown, then by a small part
// of the line's rate a step near it. The search ends at the first queue above the target, or
// at a step whose acknowledgements fall far behind the pace: the line's rate is then what the
// peers acknowledged, and the rate drops below it to drain the overshoot (whose queue the
// round-trip times show for a while). Later a little above the target is the agent's own
// probing and costs a small cut; one that grows step after step is cut whatever the rate.
// Another flow of the household is told by the peers getting
// well under their pace while a queue begins (within a step or two while the queue stands
// above the target), or by a queue growing well beyond the target
// while the pace is far below the line: the rate drops at once to 35% of the line's rate, so
// that flow gets most of the line within its first second and the downloads still go on.
class TDelayRate {
 public:
  static constexpr int64_t kStartRate = 1'000'000;  // bytes per second
  static constexpr int64_t kLowestRate = 16'000;
  static constexpr double kFloorShare = 0.35;  // of the line, beside a household flow

  explicit TDelayRate(int64_t targetDelayUs) : TargetUs_(targetDelayUs) {}

  // One step, every `intervalNs`: `delayUs` the queueing delay now (< 0: no sample),
  // `sentBytes` what the senders handed to their sockets in the interval, `deliveredBytes`
  // what the peers acknowledged (< 0: unknown, taken as sent). The acknowledgements are
  // judged against the rate they were sent at over the last `windowSteps` steps (at least
  // two while searching): a connection's blocks do not come every step. Returns the new rate.
  int64_t Step(int64_t delayUs, int64_t sentBytes, int64_t intervalNs, int64_t deliveredBytes = -1,
               int windowSteps = 1);
  int64_t Rate() const { return Rate_; }
  int64_t Ceiling() const { return CeilingRate_; }
  // While the line's rate is still unknown, the search goes on from at least `rate` (many
  // connections: each one's part of the first rate would be too small to measure).
  void StartAtLeast(int64_t rate);
  // Many connections began at once: their first windows went out before the rate held them,
  // and the queue that follows for a few steps is not another flow's.
  void ConnectionsJoined() {
    HoldSteps_ = std::max(HoldSteps_, kJoinSteps);
    GrowingSteps_ = 0;
  }
  void SetTarget(int64_t targetDelayUs) { TargetUs_ = targetDelayUs; }
  int64_t Target() const { return TargetUs_; }

 private:
  int64_t FloorRate() const;  // beside a household flow

  // One step's acknowledgements and the rate they were sent at.
  struct TStepRecord {
    int64_t IntervalNs;
    int64_t DeliveredBytes;
    int64_t PacedRate;  // the lower of the rate in force and the one before (the peers' lag)
    int64_t Rate;       // the rate in force
  };
  std::deque<TStepRecord> Recent_;

  int64_t TargetUs_;
  int64_t StartRate_ = kStartRate;
  int64_t Rate_ = kStartRate;
  int64_t LastRate_ = kStartRate;  // the rate of the step before
  int64_t AverageRate_ = 0;        // what the line carried, over the last few steps
  int64_t SlowAverageRate_ = 0;    // the same over a second or so
  int64_t CeilingRate_ = 0;        // the highest such average while the queue grew: the line's rate
  int64_t LastDelayUs_ = -1;
  bool LastCut_ = false;
  int BehindSteps_ = 0;   // steps running with the acknowledgements well behind the pace
  int ShortSteps_ = 0;    // steps running whose own acknowledgements fell well short of it
  int QuietSteps_ = 0;    // steps running near the line's known rate without any queue
  int GrowingSteps_ = 0;  // steps running with the queue above the target and still growing
  int HoldSteps_ = 0;     // steps left in which the agent's own queue may still show
  static constexpr int kDrainSteps = 20;
  static constexpr int kJoinSteps = 20;
  bool LineKnown_ = false;
};

// Equal shares of the line without a set rate: every connection may put onto the wire at
// most a little more than an equal share of the line's rate (what all of them delivered over
// the last steps). Without it the modem's FIFO hands the line to whichever flows happen to
// fill it first (one peer took 90% of it beside 19 others in the lab). A connection that
// takes far less than its share (a slow peer) leaves the rest to the others.
class TFairShare {
 public:
  static constexpr double kHeadroom = 1.1;  // room for the total to grow
  // Beyond any home line's rate the machine, not a modem's queue, decides the shares, and caps
  // would only cost throughput.
  static constexpr int64_t kNoCapAbove = 250'000'000;  // bytes per second

  // One step: what each connection delivered in `intervalNs`. Returns each connection's cap
  // (bytes per second; 0 = none: a single connection, or nothing measured yet).
  int64_t Step(const std::vector<int64_t>& deliveredBytes, int64_t intervalNs);
  int64_t Share() const { return Share_; }

 private:
  int64_t LineRate_ = 0;
  int64_t Share_ = 0;
};

// The round-trip times of one connection, from the system (microseconds).
struct TTcpDelay {
  int64_t RttUs = 0;
  int64_t MinRttUs = 0;
  uint64_t BytesAcked = 0;  // since the connection began
};

// Where a connection's bytes go: out over the member's uplink, or to a peer on the member's own
// network (this machine, the home LAN), whose bytes never wait in the modem's queue.
enum class TPeerRoute { Uplink, HomeNetwork };

class TUploadPacer {
 public:
  using TDelayReader = std::function<bool(int fd, TTcpDelay& delay)>;
  // Caps one connection's rate onto the wire (bytes per second; 0 = no cap).
  using TPaceSetter = std::function<bool(int fd, int64_t bytesPerSecond)>;
  static constexpr int64_t kDefaultTargetDelayUs = 8'000;
  // Each connection's part of the automatic mode's first rate, at least.
  static constexpr int64_t kStartShare = 128'000;  // bytes per second
  static constexpr auto kStepInterval = std::chrono::milliseconds(100);

  using TClock = std::function<int64_t()>;  // nanoseconds

  // `readDelay` reads a connection's round-trip times, `setPace` caps its rate, `clock` tells
  // the time; the system's by default.
  explicit TUploadPacer(TDelayReader readDelay = {}, TPaceSetter setPace = {}, TClock clock = {});
  ~TUploadPacer();
  TUploadPacer(const TUploadPacer&) = delete;
  TUploadPacer& operator=(const TUploadPacer&) = delete;

  // Bytes per second over all senders; 0 = no limit (then the automatic mode, if on, decides).
  // Applies at once, also to senders waiting for their turn.
  void SetUploadLimit(int64_t bytesPerSecond);
  int64_t UploadLimit() const;
  // On a system without round-trip figures the automatic mode stays off (no limit).
  void SetAutomatic(bool on, int64_t targetDelayUs = kDefaultTargetDelayUs);
  bool Automatic() const;
  int64_t TargetDelayUs() const;
  // The rate in force now: the limit, the automatic mode's rate, or 0 (none).
  int64_t CurrentRate() const;
  // The queueing delay the automatic mode saw last (us; -1: none yet).
  int64_t LastDelayUs() const;
  // What the peers acknowledged together in the last step (bytes per second; -1: unknown).
  int64_t LastDeliveredRate() const;
  // What each connection may put onto the wire now (bytes per second; 0: no cap).
  int64_t ConnectionPace() const;

  // A sender's connection takes part while it streams (its round-trip times count). One on
  // the home network is left to itself by the automatic mode and the fair shares, which are
  // about the uplink: its round trips say nothing of the modem's queue (on loopback the
  // peer's delayed acknowledgements alone look like a queue of tens of milliseconds). A set
  // limit holds it like every other.
  void AddConnection(int fd, TPeerRoute route = TPeerRoute::Uplink);
  void RemoveConnection(int fd);

  // How many bytes the next block should have: smaller at low rates, so the line sees a
  // steady flow rather than a block now and then; `unbudgeted` while no rate holds the sender.
  size_t BlockBytes(size_t largest, size_t unbudgeted,
                    TPeerRoute route = TPeerRoute::Uplink) const;
  // Waits for the turn to send `bytes`. False when `stopped` turned true meanwhile (checked
  // every few tens of milliseconds); the bytes are then not booked.
  bool Acquire(int64_t bytes, const std::function<bool()>& stopped,
               TPeerRoute route = TPeerRoute::Uplink);
  void Refund(int64_t bytes, TPeerRoute route = TPeerRoute::Uplink);

 private:
  int64_t NowNs() const;
  bool AutomaticRuns() const;               // no limit set and the automatic mode on; Mutex_ held
  bool Unheld(TPeerRoute route) const;      // no rate holds such a connection now; Mutex_ held
  void ApplyRate(int64_t nowNs);            // Mutex_ held
  void Step(int64_t nowNs);                 // Mutex_ held
  void PaceConnections(int64_t pace);       // Mutex_ held
  int64_t AutomaticBudget() const;          // the automatic mode's rate, 0: none; Mutex_ held
  void FollowAutomaticRate(int64_t nowNs);  // Mutex_ held

  TDelayReader ReadDelay_;
  TPaceSetter SetPace_;
  TClock Clock_;
  bool DelaysKnown_ = true;
  bool PaceFails_ = false;  // the system cannot pace a connection
  mutable std::mutex Mutex_;
  std::condition_variable Changed_;
  TSendBudget Budget_;
  TDelayRate Delay_{kDefaultTargetDelayUs};
  TFairShare Fair_;
  int64_t Limit_ = 0;
  bool Automatic_ = false;
  uint64_t Generation_ = 0;  // counts rate changes, so waiting senders book again
  struct TConnection {
    int Fd;
    uint64_t BytesAcked;  // at the last step
    bool Seen;
    int64_t Pace;           // the cap set on it (0: none)
    int64_t LastRttUs = 0;  // at the last step
    bool Settled = false;   // its round trips tell the queue (no longer its handshake's)
  };
  std::vector<TConnection> Connections_;
  int64_t Pace_ = 0;  // the cap for every connection now
  int64_t LastStepNs_ = 0;
  int64_t LastDelayUs_ = -1;
  int64_t LastDeliveredRate_ = -1;
  int64_t SentSinceStep_ = 0;
  std::ptrdiff_t ConnectionsAtLastStep_ = 0;
  std::ptrdiff_t JoinedSinceStep_ = 0;
  std::chrono::steady_clock::time_point Epoch_ = std::chrono::steady_clock::now();
};

// A sender's connection taking part in the pacer while it lives; its blocks go through here.
class TPacedConnection {
 public:
  TPacedConnection(TUploadPacer& pacer, int fd, TPeerRoute route)
      : Pacer_(pacer), Fd_(fd), Route_(route) {
    Pacer_.AddConnection(fd, route);
  }
  ~TPacedConnection() { Pacer_.RemoveConnection(Fd_); }
  TPacedConnection(const TPacedConnection&) = delete;
  TPacedConnection& operator=(const TPacedConnection&) = delete;

  size_t BlockBytes(size_t largest, size_t unbudgeted) const {
    return Pacer_.BlockBytes(largest, unbudgeted, Route_);
  }
  bool Acquire(int64_t bytes, const std::function<bool()>& stopped) {
    return Pacer_.Acquire(bytes, stopped, Route_);
  }
  void Refund(int64_t bytes) { Pacer_.Refund(bytes, Route_); }

 private:
  TUploadPacer& Pacer_;
  int Fd_;
  TPeerRoute Route_;
};

// The queueing delay of a set of connections: the median of their rtt - min rtt, or -1.
int64_t QueueingDelayUs(std::vector<TTcpDelay> samples);

}  // namespace talvesso
