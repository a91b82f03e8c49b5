#include "fileserver/upload_pacer.h"

#include <algorithm>
#include <numeric>

#include "fileserver/tcp_delay.h"

namespace talvesso {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
// A waiting sender looks at its stop request this often.
constexpr int64_t kStopCheckNs = 50'000'000;
// A block carries about this much of the line's time at low rates.
constexpr int64_t kBlockDivisor = 100;       // 10 ms
constexpr int64_t kShortBlockDivisor = 400;  // 2.5 ms
// Steps over which the automatic mode judges the acknowledgements.
constexpr int kAcknowledgementWindow = 2;
// A gap between steps this long is an idle spell, not a step.
constexpr int64_t kIdleSpellNs = 1'000'000'000;
constexpr size_t kSmallestBlock = 4096;
// A connection's round trips count for the queue once this much has been acknowledged, if
// nothing told earlier that its handshake's figure is gone.
constexpr uint64_t kSettledBytes = 1 << 20;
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
                         int64_t deliveredBytes, int windowSteps) {
  if (delayUs < 0 || intervalNs <= 0) return Rate_;
  auto perSecond = [](int64_t bytes, int64_t ns) {
    return static_cast<int64_t>(static_cast<__int128>(bytes) * kNsPerSecond / ns);
  };
  const int64_t carried = perSecond(sentBytes, intervalNs);
  // The peers see a new pace only with their next acknowledgements, so a rising rate is
  // judged by the one before.
  int64_t paced = std::min(Rate_, LastRate_);
  int64_t inForce = Rate_;
  LastRate_ = Rate_;
  int64_t delivered = carried;
  if (deliveredBytes >= 0) {
    // Over the window: what the peers acknowledged, and the rate it was sent at.
    Recent_.push_back({intervalNs, deliveredBytes, paced, Rate_});
    // While searching, never a single step: the connections' first bursts are uneven.
    const int window = std::max(windowSteps, LineKnown_ ? 1 : 2);
    while (std::ssize(Recent_) > window) Recent_.pop_front();
    __int128 ns = 0, bytes = 0, pacedNs = 0, rateNs = 0;
    for (const TStepRecord& r : Recent_) {
      ns += r.IntervalNs;
      bytes += r.DeliveredBytes;
      pacedNs += static_cast<__int128>(r.PacedRate) * r.IntervalNs;
      rateNs += static_cast<__int128>(r.Rate) * r.IntervalNs;
    }
    delivered = static_cast<int64_t>(bytes * kNsPerSecond / ns);
    paced = static_cast<int64_t>(pacedNs / ns);
    inForce = static_cast<int64_t>(rateNs / ns);
  }
  // What the line carried over the last few steps: what the peers acknowledged where known,
  // since the sockets take in more than the wire for a while.
  AverageRate_ = AverageRate_ == 0 ? delivered : AverageRate_ + (delivered - AverageRate_) / 2;
  const int64_t lastDelayUs = LastDelayUs_;
  LastDelayUs_ = delayUs;
  const bool lastCut = LastCut_;
  LastCut_ = false;
  // The line carries at least what it carried over a second or so (a single step's figure
  // swings with the acknowledgements' bunching, and the highest of those would overstate it).
  SlowAverageRate_ =
      SlowAverageRate_ == 0 ? delivered : SlowAverageRate_ + (delivered - SlowAverageRate_) / 8;
  CeilingRate_ = std::max(CeilingRate_, SlowAverageRate_);
  const bool falling = lastDelayUs >= 0 && delayUs < lastDelayUs * 9 / 10;
  // After the search's overshoot the round-trip times show its queue for up to two seconds,
  // which is not another flow's; that ends early once the delay has fallen back near the
  // target from above it.
  const bool draining = HoldSteps_ > 0;
  if (HoldSteps_ > 0) {
    const bool fellBack = delayUs < 2 * TargetUs_ && falling && lastDelayUs >= 2 * TargetUs_;
    HoldSteps_ = fellBack ? 0 : HoldSteps_ - 1;
  }
  // Near the line's known rate, the acknowledgements falling well behind the pace two steps
  // running show the line (or the peers) full before the queue does: the delay shows only
  // once the queue has grown by the overshoot. While searching it takes one step far behind
  // (the connections' own start lags the pace by less; the delay would show the overshoot
  // only a few steps later, at several times the target). Well below the line's rate,
  // falling behind is the peers' or the machine's doing, not the line's: the rule below that
  // follows what they take covers it.
  const bool nearLine = LineKnown_ && Rate_ >= CeilingRate_ * 9 / 10;
  const bool behind =
      deliveredBytes >= 0 && nearLine && paced >= 2 * kStartRate && delivered < paced * 85 / 100;
  BehindSteps_ = behind && !draining ? BehindSteps_ + 1 : 0;
  // What the peers should have taken at the pace, and whether they got well under it.
  const int64_t due = std::min(inForce, CeilingRate_);
  const bool starved = deliveredBytes >= 0 && delivered < due * 8 / 10;
  // The same within single steps, while the queue stands above the target: a household
  // flow's first window lands in the FIFO within a step or two (its slow start just ended),
  // and the peers' part of the line falls by the household's part of it; waiting for the
  // steps before to agree lets the queue grow to several times the target, which holds that
  // flow back through its first second. One step short suffices where the queue leaps with
  // it; otherwise two running. The agent's own probing raises the queue by a fraction of the
  // target a step, and the peers then take nearly all of the pace (their acknowledgements
  // bunch by a few percent a step once the line is known).
  const bool shortNow =
      deliveredBytes >= 0 && perSecond(deliveredBytes, intervalNs) < due * 85 / 100;
  ShortSteps_ = shortNow && LineKnown_ && !draining ? ShortSteps_ + 1 : 0;
  const bool leapt = lastDelayUs >= 0 && delayUs - lastDelayUs >= TargetUs_ / 2;
  const bool fellAtOnce = delayUs > TargetUs_ && ShortSteps_ >= (leapt ? 1 : 2);
  if (deliveredBytes >= 0 && !LineKnown_ && paced >= 2 * kStartRate && delivered < paced * 7 / 10) {
    // The search went beyond the line: it carries what the peers acknowledged, and the
    // overshoot waits in the queue; drain it.
    LineKnown_ = true;
    CeilingRate_ = std::max(CeilingRate_, delivered);
    HoldSteps_ = kDrainSteps;
    Rate_ = std::max(kLowestRate, delivered * 9 / 10);
    return Rate_;
  }
  // The peers' share falling at once while the pace is not beyond the line and a queue begins
  // to show: another flow of the household took part of the line, before the round-trip
  // times show the whole of its queue. Yield at once.
  if ((starved || fellAtOnce) && LineKnown_ && !draining && delayUs > TargetUs_ / 2 &&
      Rate_ <= CeilingRate_ * 105 / 100) {
    BehindSteps_ = 0;
    LastCut_ = true;
    Rate_ = std::max(kLowestRate, std::min(Rate_, FloorRate()));
    return Rate_;
  }
  if (BehindSteps_ >= 2) {
    // Not below the floor either: beside a household flow that fills the queue the peers'
    // connections fall behind too, and following them down would leave the downloads nothing.
    BehindSteps_ = 0;
    Rate_ = std::max({kLowestRate, delivered, FloorRate()});
    return Rate_;
  }
  double rate = static_cast<double>(Rate_);
  const double target = static_cast<double>(TargetUs_);
  const double floor = static_cast<double>(FloorRate());
  if (delayUs > TargetUs_) {
    // The queue grows: the line is full, and carries what the peers acknowledge.
    const bool searching = !LineKnown_;
    LineKnown_ = true;
    if (deliveredBytes >= 0 && searching) CeilingRate_ = std::max(CeilingRate_, delivered);
    const bool high = delayUs >= 3 * TargetUs_;
    // Another flow of the household: the queue grows well beyond the target while the pace
    // is far below the line's rate (the agent cannot be the one filling it), or it stands
    // high and the peers get well under what the pace allows (the FIFO hands the other flow
    // its part), or it jumped within a step while they got less than the pace. Yield at
    // once, so it gets most of the line within its first second. Not while the search's
    // overshoot drains (above).
    const bool jumped = lastDelayUs >= 0 && delayUs - lastDelayUs >= 2 * TargetUs_;
    const bool shortOfPace = deliveredBytes < 0 || delivered < due * 95 / 100;
    const bool belowLine = Rate_ < CeilingRate_ * 3 / 4;
    if (!searching && !draining &&
        ((delayUs >= 2 * TargetUs_ && belowLine) ||
         (high && (starved || (jumped && !lastCut && shortOfPace))))) {
      LastCut_ = true;
      Rate_ = std::max(kLowestRate, std::min(Rate_, static_cast<int64_t>(floor)));
      return Rate_;
    }
    // A queue that goes on growing is cut whatever the rate: more than the rate reaches the
    // line (what the sockets took in before, the peers' retransmissions). Otherwise:
    GrowingSteps_ = lastDelayUs >= 0 && delayUs > lastDelayUs ? GrowingSteps_ + 1 : 0;
    const bool stillGrowing = GrowingSteps_ >= 3;
    // the search's overshoot, or a crowd of new connections' first windows: the rate is
    // already below what the line carries, and the queue drains by itself;
    if (!searching && draining && !stillGrowing) return Rate_;
    // not far above, or falling after a cut: the last cut is draining the agent's own queue
    // (the delay shows a cut a step late); nor while the rate is below what the line
    // carries: the queue drains already, however late the round-trip times show it.
    if (!searching && !stillGrowing && (lastCut || falling) && (!high || (lastCut && falling)))
      return Rate_;
    if (!searching && !stillGrowing && deliveredBytes >= 0 && Rate_ <= AverageRate_ * 95 / 100)
      return Rate_;
    GrowingSteps_ = 0;
    LastCut_ = true;
    // What the line carries: while searching, what the peers acknowledged in this step (the
    // queue stands, so the line was full); later over the last few steps.
    const double carriedNow =
        deliveredBytes < 0
            ? rate
            : std::min(rate, static_cast<double>(searching ? delivered : AverageRate_));
    if (searching || high) {
      // The agent's own queue (the end of the search, or a climb too far): what the line
      // carries, less enough to drain the queue within about a quarter of a second.
      const double drain = std::clamp(1.0 - static_cast<double>(delayUs) / 250'000.0, 0.5, 0.95);
      rate = carriedNow * drain;
      if (searching) HoldSteps_ = kDrainSteps;
    } else {
      // A little above the target is the agent's own probing: a small cut below what the
      // line carries.
      const double excess = std::min(1.0, (static_cast<double>(delayUs) - target) / (2.0 * target));
      rate = carriedNow * (1.0 - 0.25 * excess);
    }
    if (!searching) rate = std::max(rate, floor);
  } else {
    GrowingSteps_ = 0;
    const double room = (target - static_cast<double>(delayUs)) / target;
    const double line = static_cast<double>(CeilingRate_);
    if (!LineKnown_ || rate < 0.9 * line - 1) {  // (-1: the rate is kept in whole bytes)
      // The line's rate unknown, or well below it (a household flow ended): up by as much as
      // a quarter a step.
      rate *= 1.0 + 0.25 * room;
      if (LineKnown_) rate = std::min(rate, 0.9 * line);
    } else {
      // Near the line: a small part of it a step, since the delay shows an overshoot only
      // after the queue has grown (a search from here would overshoot before it shows), and
      // with many connections only once the sockets' own backlog has reached the modem. A
      // little beyond it too: the line may have become faster, and then its known rate follows
      // what the peers take, step by step. Half a second without any queue below the line's
      // known rate: it was taken too low (the search ended on a slow start of the peers); up
      // by a twentieth a step, doubling every further half second (up to a quarter), so that
      // it is found again within a couple of seconds.
      QuietSteps_ = delayUs < TargetUs_ / 4 ? QuietSteps_ + 1 : 0;
      const int doublings = rate < line ? std::min(QuietSteps_ / 5 - 1, 3) : 0;
      const double quietGrowth =
          QuietSteps_ < 5 ? 0.0 : std::min(0.25, 0.05 * static_cast<double>(1 << doublings));
      const double step = std::max(0.02 * line * room, quietGrowth * rate);
      rate = std::min(rate + step, 1.02 * line);
    }
    // Never far beyond what the peers actually take (slow peers cannot use more); what the
    // senders handed their sockets counts where the peers' figure is unknown.
    rate = std::min(
        rate, std::max(2.0 * static_cast<double>(deliveredBytes >= 0 ? AverageRate_ : carried),
                       static_cast<double>(StartRate_)));
  }
  Rate_ = std::max(kLowestRate, static_cast<int64_t>(rate));
  return Rate_;
}

void TDelayRate::StartAtLeast(int64_t rate) {
  if (LineKnown_ || rate <= StartRate_) return;
  StartRate_ = rate;
  Rate_ = std::max(Rate_, rate);
}

int64_t TDelayRate::FloorRate() const {
  return static_cast<int64_t>(kFloorShare * static_cast<double>(CeilingRate_));
}

int64_t TFairShare::Step(const std::vector<int64_t>& deliveredBytes, int64_t intervalNs) {
  if (intervalNs <= 0) return Share_;
  int64_t total = 0;
  for (int64_t bytes : deliveredBytes) total += std::max<int64_t>(0, bytes);
  const int64_t line =
      static_cast<int64_t>(static_cast<__int128>(total) * kNsPerSecond / intervalNs);
  LineRate_ = LineRate_ == 0 ? line : LineRate_ + (line - LineRate_) / 2;
  const int64_t n = std::ssize(deliveredBytes);
  if (n < 2 || total <= 0 || LineRate_ <= 0 || LineRate_ > kNoCapAbove) return Share_ = 0;
  // Connections held back elsewhere (under half an equal share) keep what they take; the
  // others share the rest.
  int64_t others = 0, slowBytes = 0;
  for (int64_t bytes : deliveredBytes) {
    if (bytes * 2 * n < total)
      slowBytes += std::max<int64_t>(0, bytes);
    else
      ++others;
  }
  const double rest = static_cast<double>(LineRate_) *
                      (1.0 - static_cast<double>(slowBytes) / static_cast<double>(total));
  Share_ = std::max<int64_t>(TDelayRate::kLowestRate,
                             static_cast<int64_t>(kHeadroom * rest / static_cast<double>(others)));
  return Share_;
}

int64_t QueueingDelayUs(std::vector<TTcpDelay> samples) {
  std::vector<int64_t> delays;
  for (const TTcpDelay& s : samples)
    if (s.RttUs > 0 && s.MinRttUs > 0) delays.push_back(std::max<int64_t>(0, s.RttUs - s.MinRttUs));
  if (delays.empty()) return -1;
  std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
  return delays[delays.size() / 2];
}

TUploadPacer::TUploadPacer(TDelayReader readDelay, TPaceSetter setPace, TClock clock)
    : Clock_(std::move(clock)), DelaysKnown_(readDelay ? true : TcpDelayKnown()) {
  ReadDelay_ = readDelay ? std::move(readDelay) : TDelayReader(&ReadTcpDelay);
  SetPace_ = setPace ? std::move(setPace) : TPaceSetter(&SetTcpPace);
}

TUploadPacer::~TUploadPacer() = default;

int64_t TUploadPacer::NowNs() const {
  if (Clock_) return Clock_();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              Epoch_)
      .count();
}

void TUploadPacer::ApplyRate(int64_t nowNs) {
  const bool automatic = AutomaticRuns();
  // A set limit or the automatic mode's rate is held by the budget; without either, each
  // connection's pace near an equal share of the line.
  PaceConnections(automatic || Limit_ > 0 ? 0 : Fair_.Share());
  Budget_.SetRate(Limit_ > 0 ? Limit_ : automatic ? AutomaticBudget() : 0, nowNs);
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
  Automatic_ = on && DelaysKnown_;
  Delay_.SetTarget(std::max<int64_t>(1000, targetDelayUs));
  ApplyRate(NowNs());
}

bool TUploadPacer::Automatic() const {
  std::lock_guard lock(Mutex_);
  return Automatic_;
}

int64_t TUploadPacer::TargetDelayUs() const {
  std::lock_guard lock(Mutex_);
  return Delay_.Target();
}

int64_t TUploadPacer::CurrentRate() const {
  std::lock_guard lock(Mutex_);
  if (Limit_ > 0) return Limit_;
  return Automatic_ ? Delay_.Rate() : 0;
}

int64_t TUploadPacer::LastDelayUs() const {
  std::lock_guard lock(Mutex_);
  return LastDelayUs_;
}

int64_t TUploadPacer::LastDeliveredRate() const {
  std::lock_guard lock(Mutex_);
  return LastDeliveredRate_;
}

int64_t TUploadPacer::ConnectionPace() const {
  std::lock_guard lock(Mutex_);
  return Pace_;
}

void TUploadPacer::AddConnection(int fd, TPeerRoute route) {
  if (route == TPeerRoute::HomeNetwork) return;
  std::lock_guard lock(Mutex_);
  Connections_.push_back({fd, 0, false, 0});
  ++JoinedSinceStep_;
  if (AutomaticRuns()) {
    Delay_.StartAtLeast(kStartShare * std::ssize(Connections_));
    FollowAutomaticRate(NowNs());
    return;
  }
  // A newcomer starts at the others' pace; the next step shares the line anew.
  if (Pace_ > 0 && SetPace_(fd, Pace_)) Connections_.back().Pace = Pace_;
}

void TUploadPacer::RemoveConnection(int fd) {
  std::lock_guard lock(Mutex_);
  auto it = std::find_if(Connections_.begin(), Connections_.end(),
                         [fd](const TConnection& c) { return c.Fd == fd; });
  if (it == Connections_.end()) return;
  // The socket may go on carrying other replies: it leaves without a cap.
  if (it->Pace > 0) SetPace_(fd, 0);
  Connections_.erase(it);
}

bool TUploadPacer::AutomaticRuns() const { return Limit_ == 0 && Automatic_; }

bool TUploadPacer::Unheld(TPeerRoute route) const {
  return Budget_.Rate() == 0 || (route == TPeerRoute::HomeNetwork && Limit_ == 0);
}

int64_t TUploadPacer::AutomaticBudget() const {
  // Beyond any home line (a LAN, the machine itself) a budget would only cost throughput.
  const int64_t rate = Delay_.Rate();
  return rate > TFairShare::kNoCapAbove ? 0 : rate;
}

void TUploadPacer::FollowAutomaticRate(int64_t nowNs) {
  const int64_t rate = AutomaticBudget();
  if (rate == Budget_.Rate()) return;
  // The bookings stay, so the senders' order stays, and a rising rate adds no burst onto the
  // line (every step's rise would). Only a budget new to its work starts afresh.
  const bool fresh = Budget_.Rate() == 0 || rate == 0;
  Budget_.SetRate(rate, nowNs, /*keepBookings=*/!fresh);
  if (fresh) {
    ++Generation_;
    Changed_.notify_all();
  }
}

void TUploadPacer::PaceConnections(int64_t pace) {
  if (PaceFails_) return;  // the system cannot pace: the connections go uncapped
  Pace_ = pace;
  for (TConnection& c : Connections_) {
    if (c.Pace == pace) continue;
    if (SetPace_(c.Fd, pace))
      c.Pace = pace;
    else
      PaceFails_ = true;
  }
  if (PaceFails_) Pace_ = 0;
}

size_t TUploadPacer::BlockBytes(size_t largest, size_t unbudgeted, TPeerRoute route) const {
  std::lock_guard lock(Mutex_);
  if (Unheld(route)) return unbudgeted;
  const int64_t rate = Budget_.Rate();
  // The automatic mode holds a short queue at the modem: its blocks are shorter still.
  const int64_t divisor = AutomaticRuns() ? kShortBlockDivisor : kBlockDivisor;
  return std::clamp(static_cast<size_t>(rate / divisor), std::min(kSmallestBlock, largest),
                    largest);
}

void TUploadPacer::Step(int64_t nowNs) {
  std::vector<TTcpDelay> samples;
  samples.reserve(Connections_.size());
  std::vector<int64_t> deliveredEach;  // by the connections known since the last step
  for (TConnection& c : Connections_) {
    TTcpDelay d;
    if (!ReadDelay_(c.Fd, d)) continue;
    // A new connection's smoothed round trip starts from its handshake's, which takes hundreds
    // of milliseconds when a crowd of peers connects at once, and forgets it only over tens
    // of acknowledgements (one per block at low rates): meanwhile rtt - min rtt shows a queue
    // that is not there. It counts from the first step whose acknowledgements no longer
    // bring it down.
    if (!c.Settled && c.Seen && d.BytesAcked > c.BytesAcked &&
        (d.RttUs >= c.LastRttUs || d.BytesAcked >= kSettledBytes))
      c.Settled = true;
    c.LastRttUs = d.RttUs;
    if (c.Settled) samples.push_back(d);
    if (c.Seen && d.BytesAcked >= c.BytesAcked)
      deliveredEach.push_back(static_cast<int64_t>(d.BytesAcked - c.BytesAcked));
    c.BytesAcked = d.BytesAcked;
    c.Seen = true;
  }
  LastDelayUs_ = QueueingDelayUs(std::move(samples));
  // A connection new in this step has no delivered figure yet: then what went out counts.
  const bool allSeen = std::all_of(Connections_.begin(), Connections_.end(),
                                   [](const TConnection& c) { return c.Seen; });
  const int64_t delivered = std::accumulate(deliveredEach.begin(), deliveredEach.end(), int64_t{0});
  const int64_t intervalNs = nowNs - LastStepNs_;
  LastDeliveredRate_ = allSeen && intervalNs > 0 ? delivered * kNsPerSecond / intervalNs : -1;
  if (Automatic_) {
    // Many connections at once (a crowd of peers starting): their first windows go out before
    // the budget holds them, and the queue they leave for a few steps is not another flow's.
    // After an idle spell (no sender asked) the figures span the idle time and say nothing;
    // the connections now sending have only begun.
    const bool afterIdle = intervalNs > kIdleSpellNs;
    if (afterIdle || JoinedSinceStep_ >= std::max<std::ptrdiff_t>(2, ConnectionsAtLastStep_ / 4))
      Delay_.ConnectionsJoined();
    // The senders' short blocks go round the connections: each one gets a few per step, and
    // two steps hold enough of them.
    if (!afterIdle)
      Delay_.Step(LastDelayUs_, SentSinceStep_, intervalNs, allSeen ? delivered : -1,
                  kAcknowledgementWindow);
    FollowAutomaticRate(nowNs);
  } else if (allSeen) {
    PaceConnections(Fair_.Step(deliveredEach, intervalNs));
  }
  LastStepNs_ = nowNs;
  SentSinceStep_ = 0;
  ConnectionsAtLastStep_ = std::ssize(Connections_);
  JoinedSinceStep_ = 0;
}

bool TUploadPacer::Acquire(int64_t bytes, const std::function<bool()>& stopped,
                           TPeerRoute route) {
  std::unique_lock lock(Mutex_);
  const int64_t stepNs = std::chrono::nanoseconds(kStepInterval).count();
  for (;;) {
    int64_t now = NowNs();
    if (Limit_ == 0 && now - LastStepNs_ >= stepNs) Step(now);
    if (Unheld(route)) {
      if (route == TPeerRoute::Uplink) SentSinceStep_ += bytes;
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

void TUploadPacer::Refund(int64_t bytes, TPeerRoute route) {
  std::lock_guard lock(Mutex_);
  if (route == TPeerRoute::HomeNetwork) {
    if (Limit_ > 0) Budget_.Refund(bytes);
    return;
  }
  Budget_.Refund(bytes);
  SentSinceStep_ -= bytes;
}

}  // namespace talvesso
