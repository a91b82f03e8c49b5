/*
 * Stores the page's password through SetWebPassword and answers with a control result when the
 * page is built in; otherwise it refuses with a fixed message.
 */
#include "agent/cli/web_seam.h"

#ifdef TALVESSO_HAVE_WEB
#include "agent/web/web_password.h"
#endif

namespace talvesso {

TControlResult StorePagePassword([[maybe_unused]] const std::string& programFolder,
                                 [[maybe_unused]] const std::string& password) {
#ifdef TALVESSO_HAVE_WEB
  std::string error;
  if (!SetWebPassword(programFolder, password, &error)) return {false, error};
  return {true, "the page's password is set"};
#else
  return {false, "the web page is not built into this agent"};
#endif
}

}  // namespace talvesso
