// The answer of an edit of the settings or the folder registry: accepted or refused, with the
// words the member reads (the dialogs' messages). An accepted edit may carry a message too
// (the port the system chose, or that a folder change applies after the next update).
#pragma once

#include <string>

namespace talvesso {

struct TEditResult {
  bool Ok = true;
  std::string Message;
  std::string Key;  // the setting or field that was refused or adjusted; empty otherwise

  static TEditResult Accepted(std::string message = {}, std::string key = {}) {
    return {true, std::move(message), std::move(key)};
  }
  static TEditResult Refused(std::string message, std::string key = {}) {
    return {false, std::move(message), std::move(key)};
  }
};

}  // namespace talvesso
