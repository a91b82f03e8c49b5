// The folder update command as the sharing flows use it: the update before sharing starts and
// the quiet hourly refresh (no questions, a failure still reported). Each returns at once and
// goes on in `done` on the loop.
#pragma once

#include <functional>

#include "catalogue/update_result.h"

namespace talvesso {

class TFolderUpdates {
 public:
  virtual ~TFolderUpdates() = default;
  // A folder update (quiet or not) is under way.
  virtual bool Running() const = 0;
  virtual void RunQuiet(std::function<void()> done) = 0;
  // RunFolderUpdate: `done` gets how it ended (Accepted when the catalogue went up).
  virtual void RunFolderUpdate(std::function<void(TUpdateResult)> done) = 0;
};

}  // namespace talvesso
