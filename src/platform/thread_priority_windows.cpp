/*
 * Sets the calling thread to the idle priority level.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace talvesso::platform {

bool SetCurrentThreadIdlePriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
}

}  // namespace talvesso::platform
