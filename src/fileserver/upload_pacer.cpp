#include "fileserver/upload_pacer.h"

#include <algorithm>

#include "fileserver/tcp_delay.h"

namespace talvesso {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
// A waiting sender looks at its stop request this often.
constexpr int64_t kStopCheckNs = 50'000'000;
// A block carries about this much of the line's time at low rates.
constexpr int64_t kBlockDivisor = 100;  // 10 ms
constexpr size_t kSmallestBlock = 4096;
}  // namespace

int64_t TSendBudget::CostNs(int64_t bytes) const {
  // bytes * 1e9 / rate without overflow for any file block and rate.
  return static_cast<int64_t>(static_cast<__int128>(bytes) * kNsPerSecond / Rate_);
}

void TSendBudget::SetRate(int64_t bytesPerSecond, int64_t nowNs, bool keepBookings) {
  Rate_ = std::max<int64_t>(0, bytesPerSecond);
  CarryNs_ = 0;
  if (!keepBookings) NextNs_ = nowNs - BurstNs_;
}

int64_t TSendBudget::Reserve(int64_t bytes, int64_t nowNs) {
  if (Rate_ == 0) return nowNs;
  // Time saved up while idle counts only up to the burst.
  const int64_t start = std::max(NextNs_, nowNs - BurstNs_);
  // The parts of a nanosecond left over are carried to the next booking, so that at any
  // rate the bookings add up to the bytes exactly.
  const __int128 cost = static_cast<__int128>(bytes) * kNsPerSecond + CarryNs_;
  NextNs_ = start + static_cast<int64_t>(cost / Rate_);
  CarryNs_ = static_cast<int64_t>(cost % Rate_);
  // The bytes go when their share of the line's time begins.
  return std::max(nowNs, start);
}

void TSendBudget::Refund(int64_t bytes) {
  if (Rate_ > 0 && bytes > 0) NextNs_ -= CostNs(bytes);
}

int64_t TDelayRate::Step(int64_t delayUs, int64_t sentBytes, int64_t intervalNs,
                         int64_t deliveredBytes) {
  if (delayUs < 0 || intervalNs <= 0) return Rate_;
  auto perSecond = [&](int64_t bytes) {
    return static_cast<int64_t>(static_cast<__int128>(bytes) * kNsPerSecond / intervalNs);
  };
  const int64_t carried = perSecond(sentBytes);
  const int64_t delivered = perSecond(deliveredBytes >= 0 ? deliveredBytes : sentBytes);
  // What the line carried, over a few steps: what the peers acknowledged where known, since
  // the sockets' buffers may take in more than the line for a while.
  AverageRate_ += (delivered - AverageRate_) / 4;
  // While searching for the line's rate, the acknowledgements falling well behind what goes
  // out show the line full before the delay does (the sockets' buffers hold the excess).
  if (!LineKnown_ && deliveredBytes >= 0 && carried >= kSearchEndsAbove &&
      delivered < carried * 8 / 10) {
    LineKnown_ = true;
    CeilingRate_ = std::max(CeilingRate_, delivered);
    Rate_ = std::max(kLowestRate, delivered);
    LastDelayUs_ = delayUs;
    return Rate_;
  }
  const int64_t lastDelayUs = LastDelayUs_;
  LastDelayUs_ = delayUs;
  // The line carries at least what it carried.
  CeilingRate_ = std::max(CeilingRate_, AverageRate_);
  double rate = static_cast<double>(Rate_);
  // Until the queue has grown once, the line's rate is not known.
  const double ceiling = LineKnown_ ? static_cast<double>(CeilingRate_) : 0.0;
  if (delayUs > TargetUs_) {
    // The queue grows: the line is full at what went out. Back off in proportion to the
    // excess, a third at most per step, so a new flow of the household finds room within
    // a second; but keep about half the line (the highest average runs a little above the
    // line's rate), a fair share beside one other flow.
    LineKnown_ = true;
    // Already falling: the last cut is draining the queue; wait for it.
    if (lastDelayUs >= 0 && delayUs < lastDelayUs * 9 / 10) return Rate_;
    // A little above the target is the agent's own probing: a small cut. Far above it (five
    // times) is another flow filling the queue: a third.
    const double excess = std::min(
        1.0, static_cast<double>(delayUs - TargetUs_) / (4.0 * static_cast<double>(TargetUs_)));
    rate *= 1.0 - 0.35 * excess;
    rate = std::max(rate, 0.45 * static_cast<double>(CeilingRate_));
  } else {
    // Room below the target. Until the line's rate is known, and well below it, grow by up
    // to a quarter a step; near it, probe by a small part of it, since the delay shows an
    // overshoot only after the queue has filled.
    const double room =
        static_cast<double>(TargetUs_ - delayUs) / static_cast<double>(TargetUs_);
    if (ceiling > 0 && rate >= ceiling) {
      // Beyond the line's known rate only while the queue is short, and slowly.
      if (delayUs < TargetUs_ / 2) rate = std::min(1.02 * ceiling, rate + 0.02 * ceiling * room);
    } else if (ceiling > 0 && rate >= 0.9 * ceiling - 1) {  // (-1: the rate is kept in whole bytes)
      rate = std::min(ceiling, rate + 0.02 * ceiling * room);
    } else {
      rate *= 1.0 + 0.25 * room;
      if (ceiling > 0) rate = std::min(rate, 0.9 * ceiling);
    }
    // Never far beyond what the senders actually put out (slow peers cannot use more).
    rate = std::min(rate, std::max(2.0 * static_cast<double>(carried),
                                   static_cast<double>(kStartRate)));
  }
  Rate_ = std::max(kLowestRate, static_cast<int64_t>(rate));
  return Rate_;
}

int64_t QueueingDelayUs(std::vector<TTcpDelay> samples) {
  std::vector<int64_t> delays;
  for (const TTcpDelay& s : samples)
    if (s.RttUs > 0 && s.MinRttUs > 0) delays.push_back(std::max<int64_t>(0, s.RttUs - s.MinRttUs));
  if (delays.empty()) return -1;
  std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
  return delays[delays.size() / 2];
}

TUploadPacer::TUploadPacer(TDelayReader readDelay)
    : ReadDelay_(readDelay ? std::move(readDelay) : TDelayReader(&ReadTcpDelay)) {}

TUploadPacer::~TUploadPacer() = default;

int64_t TUploadPacer::NowNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              Epoch_)
      .count();
}

void TUploadPacer::ApplyRate(int64_t nowNs) {
  const int64_t rate = Limit_ > 0 ? Limit_ : Automatic_ ? Delay_.Rate() : 0;
  Budget_.SetRate(rate, nowNs);
  LastStepNs_ = nowNs;
  SentSinceStep_ = 0;
  ++Generation_;
  Changed_.notify_all();
}

void TUploadPacer::SetUploadLimit(int64_t bytesPerSecond) {
  std::lock_guard lock(Mutex_);
  Limit_ = std::max<int64_t>(0, bytesPerSecond);
  ApplyRate(NowNs());
}

int64_t TUploadPacer::UploadLimit() const {
  std::lock_guard lock(Mutex_);
  return Limit_;
}

void TUploadPacer::SetAutomatic(bool on, int64_t targetDelayUs) {
  std::lock_guard lock(Mutex_);
  Automatic_ = on;
  Delay_.SetTarget(std::max<int64_t>(1000, targetDelayUs));
  ApplyRate(NowNs());
}

bool TUploadPacer::Automatic() const {
  std::lock_guard lock(Mutex_);
  return Automatic_;
}

int64_t TUploadPacer::CurrentRate() const {
  std::lock_guard lock(Mutex_);
  return Budget_.Rate();
}

int64_t TUploadPacer::LastDelayUs() const {
  std::lock_guard lock(Mutex_);
  return LastDelayUs_;
}

void TUploadPacer::AddConnection(int fd) {
  std::lock_guard lock(Mutex_);
  Connections_.push_back({fd, 0, false});
}

void TUploadPacer::RemoveConnection(int fd) {
  std::lock_guard lock(Mutex_);
  auto it = std::find_if(Connections_.begin(), Connections_.end(),
                         [fd](const TConnection& c) { return c.Fd == fd; });
  if (it != Connections_.end()) Connections_.erase(it);
}

size_t TUploadPacer::BlockBytes(size_t largest) const {
  std::lock_guard lock(Mutex_);
  const int64_t rate = Budget_.Rate();
  if (rate == 0) return largest;
  return std::clamp(static_cast<size_t>(rate / kBlockDivisor), std::min(kSmallestBlock, largest),
                    largest);
}

void TUploadPacer::StepAutomatic(int64_t nowNs) {
  std::vector<TTcpDelay> samples;
  samples.reserve(Connections_.size());
  int64_t delivered = 0;
  for (TConnection& c : Connections_) {
    TTcpDelay d;
    if (!ReadDelay_(c.Fd, d)) continue;
    samples.push_back(d);
    if (c.Seen && d.BytesAcked >= c.BytesAcked) delivered += static_cast<int64_t>(d.BytesAcked - c.BytesAcked);
    c.BytesAcked = d.BytesAcked;
    c.Seen = true;
  }
  LastDelayUs_ = QueueingDelayUs(std::move(samples));
  // A connection new in this step has no delivered figure yet: then what went out counts.
  const bool allSeen = std::all_of(Connections_.begin(), Connections_.end(),
                                   [](const TConnection& c) { return c.Seen; });
  const int64_t rate = Delay_.Step(LastDelayUs_, SentSinceStep_, nowNs - LastStepNs_,
                                   allSeen ? delivered : -1);
  // A correction of the running rate: bookings stay, so the senders' order stays.
  Budget_.SetRate(rate, nowNs, /*keepBookings=*/true);
  LastStepNs_ = nowNs;
  SentSinceStep_ = 0;
}

bool TUploadPacer::Acquire(int64_t bytes, const std::function<bool()>& stopped) {
  std::unique_lock lock(Mutex_);
  const int64_t stepNs = std::chrono::nanoseconds(kStepInterval).count();
  for (;;) {
    int64_t now = NowNs();
    if (Automatic_ && Limit_ == 0 && now - LastStepNs_ >= stepNs) StepAutomatic(now);
    if (Budget_.Rate() == 0) {
      SentSinceStep_ += bytes;
      return true;
    }
    const uint64_t generation = Generation_;
    const int64_t at = Budget_.Reserve(bytes, now);
    for (;;) {
      if (stopped && stopped()) {
        if (generation == Generation_) Budget_.Refund(bytes);
        return false;
      }
      if (generation != Generation_) break;  // the rate changed: book again
      now = NowNs();
      if (now >= at) {
        SentSinceStep_ += bytes;
        return true;
      }
      Changed_.wait_for(lock, std::chrono::nanoseconds(std::min(at - now, kStopCheckNs)));
    }
  }
}

void TUploadPacer::Refund(int64_t bytes) {
  std::lock_guard lock(Mutex_);
  Budget_.Refund(bytes);
  SentSinceStep_ -= bytes;
}

}  // namespace talvesso
