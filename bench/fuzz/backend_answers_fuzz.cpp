// The readers of the backend's answers: markers, lines, lenient and strict numbers, and what
// each endpoint makes of its answer. Every reader must hold its promises on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webclient/service_answer.h"
#include "webclient/service_api.h"

using namespace talvesso;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  size_t total = 0;
  for (const auto& line : SplitAnswerLines(answer)) {
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    total += line.size();
    (void)LenientInt(line);
    if (auto strict = StrictPositiveInt(line); strict && *strict <= 0) std::abort();
  }
  if (total > answer.size()) std::abort();

  (void)ReadServerVersionAnswer(answer);
  const TLoginAnswer login = ReadLoginAnswer(answer);
  if (login.Ok && !HasMarker(answer, kMarkerOk)) std::abort();
  const int32_t points = ReadPointsAnswer(answer);
  if (answer.empty() && points != -1) std::abort();
  const TCostValues cost = ReadCostAnswer(answer);
  if (cost.CostValue1 <= 0 || cost.CostValue2 <= 0) std::abort();
  const int start = ReadDownStartAnswer(answer);
  if (start != 100 && start != 200 && start != 300) std::abort();
  const int report = ReadCostReportAnswer(answer);
  if (report != 0 && report != -1) std::abort();
  return 0;
}
