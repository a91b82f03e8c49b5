// What the file server lets out onto the member's uplink: one budget shared by every sender.
// A set limit (bytes per second) is held over any window of a few seconds; without one, the
// automatic mode holds the total just below the rate at which the modem's queue starts to grow,
// judged from the connections' own round-trip times, so the rest of the household keeps a
// short queue. Senders take their blocks in the order they ask, one block each at a time, so
// every running download gets the same share of what the budget allows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  int64_t NextNs_ = 0;  // where the line's time is booked up to
  int64_t CarryNs_ = 0;  // parts of a nanosecond booked, times the rate
};

// The automatic mode's rate, step by step from the queueing delay its connections see
// (smoothed rtt minus the lowest rtt seen): it grows while the delay stays below the target,
// slowly near it, and falls in proportion to the excess above it, never below 45% of the
// highest rate the line has carried (about a fair share beside one other flow of the household).
class TDelayRate {
 public:
  static constexpr int64_t kStartRate = 1'000'000;  // bytes per second
  static constexpr int64_t kLowestRate = 16'000;
  static constexpr int64_t kSearchEndsAbove = 4'000'000;  // no line is full below this

  explicit TDelayRate(int64_t targetDelayUs) : TargetUs_(targetDelayUs) {}

  // One step, every `intervalNs`: `delayUs` the queueing delay now (< 0: no sample),
  // `sentBytes` what the senders handed to their sockets in the interval, `deliveredBytes`
  // what the peers acknowledged (< 0: unknown, taken as sent). Returns the new rate.
  int64_t Step(int64_t delayUs, int64_t sentBytes, int64_t intervalNs,
               int64_t deliveredBytes = -1);
  int64_t Rate() const { return Rate_; }
  int64_t Ceiling() const { return CeilingRate_; }
  void SetTarget(int64_t targetDelayUs) { TargetUs_ = targetDelayUs; }
  int64_t Target() const { return TargetUs_; }

 private:
  int64_t TargetUs_;
  int64_t Rate_ = kStartRate;
  int64_t AverageRate_ = 0;  // what went out, averaged over about ten steps
  int64_t CeilingRate_ = 0;  // highest average while the queue was building
  int64_t LastDelayUs_ = -1;
  bool LineKnown_ = false;
};

// The round-trip times of one connection, from the system (microseconds).
struct TTcpDelay {
  int64_t RttUs = 0;
  int64_t MinRttUs = 0;
  uint64_t BytesAcked = 0;  // since the connection began
};

class TUploadPacer {
 public:
  using TDelayReader = std::function<bool(int fd, TTcpDelay& delay)>;
  static constexpr int64_t kDefaultTargetDelayUs = 8'000;
  static constexpr auto kStepInterval = std::chrono::milliseconds(100);

  // `readDelay` reads a connection's round-trip times; the system's by default.
  explicit TUploadPacer(TDelayReader readDelay = {});
  ~TUploadPacer();
  TUploadPacer(const TUploadPacer&) = delete;
  TUploadPacer& operator=(const TUploadPacer&) = delete;

  // Bytes per second over all senders; 0 = no limit (then the automatic mode, if on, decides).
  // Applies at once, also to senders waiting for their turn.
  void SetUploadLimit(int64_t bytesPerSecond);
  int64_t UploadLimit() const;
  void SetAutomatic(bool on, int64_t targetDelayUs = kDefaultTargetDelayUs);
  bool Automatic() const;
  // The rate in force now: the limit, the automatic mode's rate, or 0 (none).
  int64_t CurrentRate() const;
  // The queueing delay the automatic mode saw last (us; -1: none yet).
  int64_t LastDelayUs() const;

  // A sender's connection takes part while it streams (its round-trip times count).
  void AddConnection(int fd);
  void RemoveConnection(int fd);

  // How many bytes the next block should have: smaller at low rates, so the line sees a
  // steady flow rather than a block now and then.
  size_t BlockBytes(size_t largest) const;
  // Waits for the turn to send `bytes`. False when `stopped` turned true meanwhile (checked
  // every few tens of milliseconds); the bytes are then not booked.
  bool Acquire(int64_t bytes, const std::function<bool()>& stopped);
  void Refund(int64_t bytes);

 private:
  int64_t NowNs() const;
  void ApplyRate(int64_t nowNs);       // Mutex_ held
  void StepAutomatic(int64_t nowNs);   // Mutex_ held

  TDelayReader ReadDelay_;
  mutable std::mutex Mutex_;
  std::condition_variable Changed_;
  TSendBudget Budget_;
  TDelayRate Delay_{kDefaultTargetDelayUs};
  int64_t Limit_ = 0;
  bool Automatic_ = false;
  uint64_t Generation_ = 0;  // counts rate changes, so waiting senders book again
  struct TConnection {
    int Fd;
    uint64_t BytesAcked;  // at the last step
    bool Seen;
  };
  std::vector<TConnection> Connections_;
  int64_t LastStepNs_ = 0;
  int64_t LastDelayUs_ = -1;
  bool LineKnown_ = false;
  int64_t SentSinceStep_ = 0;
  std::chrono::steady_clock::time_point Epoch_ = std::chrono::steady_clock::now();
};

// A sender's connection taking part in the pacer while it lives.
class TPacedConnection {
 public:
  TPacedConnection(TUploadPacer& pacer, int fd) : Pacer_(pacer), Fd_(fd) { Pacer_.AddConnection(fd); }
  ~TPacedConnection() { Pacer_.RemoveConnection(Fd_); }
  TPacedConnection(const TPacedConnection&) = delete;
  TPacedConnection& operator=(const TPacedConnection&) = delete;

 private:
  TUploadPacer& Pacer_;
  int Fd_;
};

// The queueing delay of a set of connections: the median of their rtt - min rtt, or -1.
int64_t QueueingDelayUs(std::vector<TTcpDelay> samples);

}  // namespace talvesso
