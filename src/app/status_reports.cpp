#include "app/status_reports.h"

#include "app/sharing_texts.h"
#include "portmap/portmap_texts.h"

namespace talvesso {

namespace {

int32_t PortNumber(const std::string& text) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() && value > 0 && value < 65536 ? value : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

TReachabilityReport ReachabilityFrom(const TNetworkCheckOutcome& outcome,
                                     const TNetworkCheckResults& results, int32_t port,
                                     std::chrono::system_clock::time_point at) {
  TReachabilityReport report;
  report.Port = port;
  report.At = at;
  report.State = TReachabilityReport::TState::Unreachable;
  if (!outcome.Finished) {
    // The check could not listen on the port: another program holds it.
    report.Problem = outcome.Error.empty() ? std::to_string(port) + sharing_text::kCheckPortSuffix
                                           : outcome.Error;
  } else if (results.PortTestResult > 0) {
    // Whatever answered from outside was the other program on the port, not this one.
    report.Problem = std::to_string(port) + sharing_text::kCheckPortSuffix;
  } else if (!results.PublicReachable) {
    report.Problem = sharing_text::kUnreachable;
  } else {
    report.State = TReachabilityReport::TState::Reachable;
  }
  return report;
}

TForwardingReport ForwardingFrom(const std::optional<TPortMapResult>& asked, int32_t port,
                                 std::chrono::system_clock::time_point at) {
  TForwardingReport report;
  report.At = at;
  if (!asked) {
    report.State = TForwardingReport::TState::Off;
    return report;
  }
  report.Method = asked->Method;
  if (asked->Kind == TPortMapKind::Mapped) {
    report.State = TForwardingReport::TState::Mapped;
    report.ExternalPort = port;  // the mapper asks for the same port outside
  } else {
    report.State = TForwardingReport::TState::Failed;
    report.Problem = UnreachableReason(*asked);
  }
  return report;
}

TNetworkCheckOutcome TRecordedNetworkCheck::Run(const std::string& portText) {
  TNetworkCheckOutcome outcome = Check_.Run(portText);
  // A second check refused while one runs says nothing about the port.
  if (!outcome.Finished && !outcome.PortUnavailable) return outcome;
  TReachabilityReport report = ReachabilityFrom(outcome, Check_.Results(), PortNumber(portText),
                                                std::chrono::system_clock::now());
  std::lock_guard lock(Mutex_);
  Report_ = std::move(report);
  return outcome;
}

TReachabilityReport TRecordedNetworkCheck::Report() const {
  std::lock_guard lock(Mutex_);
  return Report_;
}

void TRecordedPortMap::Open(int32_t port) {
  Map_.Open(port);
  TForwardingReport report = ForwardingFrom(Asked_(), port, std::chrono::system_clock::now());
  std::lock_guard lock(Mutex_);
  Report_ = std::move(report);
  Port_ = port;
  Open_ = true;
}

void TRecordedPortMap::Close() {
  Map_.Close();
  std::lock_guard lock(Mutex_);
  Open_ = false;
  // A forwarding removed is none; a refusal stays readable after the start it stopped.
  if (Report_.State == TForwardingReport::TState::Mapped) {
    Report_ = {};
    Report_.At = std::chrono::system_clock::now();
  }
}

TForwardingReport TRecordedPortMap::Report() const {
  std::lock_guard lock(Mutex_);
  if (Open_ && Report_.State == TForwardingReport::TState::Mapped) {
    // The lease is renewed on a thread of its own: its latest answer is what holds now.
    const std::optional<TPortMapResult> latest = Asked_();
    if (latest && latest->Kind != TPortMapKind::Mapped) return ForwardingFrom(latest, Port_, Report_.At);
  }
  return Report_;
}

}  // namespace talvesso
