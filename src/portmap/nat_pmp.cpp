#include "portmap/nat_pmp.h"

#define ENABLE_STRNATPMPERR 1
#if defined(_WIN32) && !defined(WIN32)
#define WIN32  // libnatpmp's header tests the old spelling, which strict C++ leaves undefined
#endif
#include <natpmp.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/sockets.h"

namespace talvesso {

namespace {

using TClock = std::chrono::steady_clock;

// One request and its answer within `answerMs`; libnatpmp resends on its own schedule.
// Returns libnatpmp's code: 0 with `response` filled, NATPMP_TRYAGAIN when time ran out.
int Exchange(natpmp_t* session, int answerMs, natpmpresp_t* response) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(answerMs);
  for (;;) {
    const int read = readnatpmpresponseorretry(session, response);
    if (read != NATPMP_TRYAGAIN) return read;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return NATPMP_TRYAGAIN;
    timeval retry{};
    getnatpmprequesttimeout(session, &retry);
    const long retryMs = retry.tv_sec * 1000 + retry.tv_usec / 1000;
    platform::TPollItem wait;
    wait.Socket = static_cast<platform::TSocketHandle>(session->s);
    platform::PollReadable(&wait, 1, static_cast<int>(std::max(1L, std::min<long>(retryMs, left))));
  }
}

// The gateway's own refusals, as opposed to "nothing answered".
bool IsGatewayRefusal(int code) {
  return code == NATPMP_ERR_NOTAUTHORIZED || code == NATPMP_ERR_NETWORKFAILURE ||
         code == NATPMP_ERR_OUTOFRESOURCES || code == NATPMP_ERR_UNDEFINEDERROR ||
         code == NATPMP_ERR_UNSUPPORTEDOPCODE || code == NATPMP_ERR_UNSUPPORTEDVERSION;
}

// Sends one TCP mapping request (lifetime 0 removes) and reads the answer.
int Request(int answerMs, uint16_t privatePort, uint16_t publicPort, uint32_t lifetime,
            natpmpresp_t* response) {
  natpmp_t session;
  const int opened = initnatpmp(&session, 0, 0);
  if (opened < 0) return opened;
  int code = sendnewportmappingrequest(&session, NATPMP_PROTOCOL_TCP, privatePort, publicPort,
                                       lifetime);
  if (code >= 0) code = Exchange(&session, answerMs, response);
  closenatpmp(&session);
  return code;
}

}  // namespace

TPortMapResult TNatPmp::Map(uint16_t port, uint32_t leaseSeconds) {
  TPortMapResult result;
  natpmpresp_t response{};
  const int code = Request(AnswerMs_, port, port, leaseSeconds, &response);
  if (code == NATPMP_TRYAGAIN) {
    result.Detail = "no NAT-PMP answer from the gateway";
    return result;
  }
  if (code < 0 && !IsGatewayRefusal(code)) {
    result.Detail = "NAT-PMP: " + std::string(strnatpmperr(code));
    return result;
  }
  result.Method = "NAT-PMP";
  if (code < 0) {
    result.Kind = TPortMapKind::Refused;
    result.Detail = strnatpmperr(code);
    return result;
  }
  const uint16_t given = response.pnu.newportmapping.mappedpublicport;
  if (given != port) {
    // The gateway moved us to another outside port: ours is forwarded to someone else.
    // Peers only know our port, so the substitute is given back.
    natpmpresp_t ignored{};
    Request(AnswerMs_, port, given, 0, &ignored);
    result.Kind = TPortMapKind::Conflict;
    result.Detail = "outside port " + std::to_string(port) + " taken, offered " +
                    std::to_string(given);
    return result;
  }
  result.Kind = TPortMapKind::Mapped;
  return result;
}

void TNatPmp::Unmap(uint16_t port) {
  natpmpresp_t ignored{};
  Request(AnswerMs_, port, port, 0, &ignored);
}

}  // namespace talvesso
