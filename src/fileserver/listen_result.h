// What starting the listener did; its codes are 0, 1 and 2.
#pragma once

#include <cstdint>

namespace talvesso {

enum class TListenResult : int32_t {
  Started = 0,
  Inactive = 1,  // bound, but not listening
  Failed = 2,    // not bound (e.g. the port is taken)
};

}  // namespace talvesso
