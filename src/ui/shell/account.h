// How the main window shows the account: the point balance of status panel 2. The login, the
// logout and the login state are the application layer's (app/account_flow.h).
#pragma once

#include <cstdint>
#include <string>

namespace talvesso {

// "내포인트: 1,500"
std::string PointsText(int32_t points);

}  // namespace talvesso
