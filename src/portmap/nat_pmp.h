// Port forwarding through NAT-PMP on the default gateway (libnatpmp).
#pragma once

#include "portmap/router_protocol.h"

namespace talvesso {

class TNatPmp : public TRouterProtocol {
 public:
  // `answerMs`: how long one request waits for the gateway's answer, retries included.
  explicit TNatPmp(int answerMs) : AnswerMs_(answerMs) {}

  TPortMapResult Map(uint16_t port, uint32_t leaseSeconds) override;
  void Unmap(uint16_t port) override;

 private:
  const int AnswerMs_;
};

}  // namespace talvesso
