// The network check before sharing starts (is the port free here, can the test server reach
// it, is the line fast enough). Run blocks for seconds: flows call it on a worker.
#pragma once

#include <string>

#include "diagnostics/network_check.h"

namespace talvesso {

class TNetworkCheckService {
 public:
  virtual ~TNetworkCheckService() = default;
  virtual TNetworkCheckOutcome Run(const std::string& portText) = 0;
  virtual TNetworkCheckResults Results() const = 0;
};

class TNetworkCheckRunner : public TNetworkCheckService {
 public:
  explicit TNetworkCheckRunner(TNetworkCheck& check) : Check_(check) {}
  TNetworkCheckOutcome Run(const std::string& portText) override {
    return Check_.RunNetworkCheck(portText);
  }
  TNetworkCheckResults Results() const override { return Check_.Results(); }

 private:
  TNetworkCheck& Check_;
};

}  // namespace talvesso
