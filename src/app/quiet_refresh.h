// The catalogue refresh that sharing runs by itself once an hour: no questions, a failure
// still reported. `done` runs on the loop when it has ended.
#pragma once

#include <functional>

namespace talvesso {

class TQuietRefresh {
 public:
  virtual ~TQuietRefresh() = default;
  // A folder update (quiet or not) is under way.
  virtual bool Running() const = 0;
  virtual void RunQuiet(std::function<void()> done) = 0;
};

}  // namespace talvesso
