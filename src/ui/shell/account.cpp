/*
 * Prefixes the balance's decimal digits, grouped by FormatThousands, with the label.
 */
#include "ui/shell/account.h"

#include "common/text_format.h"

namespace talvesso {

std::string PointsText(int32_t points) {
  return "내포인트: " + FormatThousands(std::to_string(points));
}

}  // namespace talvesso
