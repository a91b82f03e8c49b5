// What the start-up does with a newer build than this one. The desktop program fetches and
// starts the installer (TSelfUpdateFlow); the agent only reports the build in its log.
#pragma once

#include <cstdint>
#include <functional>

namespace talvesso {

class TSelfUpdate {
 public:
  virtual ~TSelfUpdate() = default;
  // `done` runs on the loop: true when the installer was started (the program ends then),
  // false when the start-up goes on.
  virtual void Offer(int32_t newest, std::function<void(bool installerStarted)> done) = 0;
};

}  // namespace talvesso
