/*
 * Starts a one-shot detached thread that ends the process with status 0 after the given
 * milliseconds.
 */
#include "agent/exit_deadline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace talvesso {

void ArmExitDeadline(int ms) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  std::thread([ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::_Exit(0);
  }).detach();
}

}  // namespace talvesso
