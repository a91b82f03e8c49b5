// The status's reachability and router forwarding as JSON objects, the same for the control
// socket (`status --json`) and the page's API.
#pragma once

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "agent/control/agent_control.h"

namespace talvesso {

// "2026-12-13T08:01:02Z"; empty for 0.
inline std::string UtcTimeText(int64_t unixSeconds) {
  if (unixSeconds <= 0) return {};
  using namespace std::chrono;
  const sys_seconds at{seconds(unixSeconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// {"state": "reachable" | "unreachable" | "not_checked", "checked_at", "port", "problem"}
inline nlohmann::json ReachableJson(const TControlStatus& s) {
  const char* state = s.Reachability == "ok"            ? "reachable"
                      : s.Reachability == "unreachable" ? "unreachable"
                                                        : "not_checked";
  nlohmann::json j{{"state", state}};
  if (s.ReachabilityCheckedAt > 0) {
    j["checked_at"] = UtcTimeText(s.ReachabilityCheckedAt);
    j["port"] = s.ReachabilityPort;
  } else {
    j["checked_at"] = nullptr;
  }
  if (!s.ReachabilityProblem.empty()) j["problem"] = s.ReachabilityProblem;
  return j;
}

// {"state": "mapped" | "failed" | "off" | "none", "method", "external_port", "problem"}
inline nlohmann::json RouterJson(const TControlStatus& s) {
  nlohmann::json j;
  if (s.Forwarding == "upnp" || s.Forwarding == "nat-pmp") {
    j["state"] = "mapped";
    j["method"] = s.Forwarding == "upnp" ? "UPnP" : "NAT-PMP";
    j["external_port"] = s.ForwardingPort;
  } else if (s.Forwarding == "failed") {
    j["state"] = "failed";
    j["problem"] = s.ForwardingProblem;
  } else {
    j["state"] = s.Forwarding == "off" ? "off" : "none";
  }
  return j;
}

}  // namespace talvesso
