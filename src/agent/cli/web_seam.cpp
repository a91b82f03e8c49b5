#include "agent/cli/web_seam.h"

namespace talvesso {

TControlResult StorePagePassword(const std::string&, const std::string&) {
  return {false, "the web page is not built into this agent"};
}

}  // namespace talvesso
