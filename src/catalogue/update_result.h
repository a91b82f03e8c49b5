// How a folder update ended. The numbers are the codes the folder update command has always
// answered with.
#pragma once

namespace talvesso {

enum class TUpdateResult : int {
  Refused = -1,         // the command did not run: the member said no, or an update was running
  NoResult = 0,         // nothing came of it
  StoppedByUser = 100,  // stopped during the walk: nothing written, nothing uploaded
  Accepted = 200,       // the catalogue went up and the backend took it
  Rejected = 300,       // the catalogue could not be made or the backend refused it
};

}  // namespace talvesso
