// The phases of one folder update run, as the walk and the upload report them.
#pragma once

namespace talvesso {

// The phases of one run, in the order they come.
enum class TUpdatePhase {
  Shown,             // window shown, run not yet started
  WalkBegins,        // the shared folders are being walked
  EnteringFolder,    // the walk enters a subfolder (the name line shows the folder's name)
  WalkDone,          // the catalogue file is being written
  UploadBegins,      // the upload starts; the progress bar appears
  Uploading,         // bytes are moving
  TransferFinished,  // the request has been sent or the answer read
};

}  // namespace talvesso
