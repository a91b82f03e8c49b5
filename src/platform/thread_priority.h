#pragma once

namespace talvesso::platform {

// Lowers the calling thread to idle priority (SCHED_IDLE on Linux, THREAD_PRIORITY_IDLE on
// Windows). Returns false when the system refused; callers go on at normal priority then.
bool SetCurrentThreadIdlePriority();

}  // namespace talvesso::platform
