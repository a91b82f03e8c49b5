// The walk with listing threads: threads list and measure folders ahead, in about the order
// the walk will need them, while the calling thread takes each folder's listing in walk order
// and makes the entries exactly as the walk on one thread does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/folder_entry.h"
#include "catalogue/folder_scanner.h"
#include "platform/files.h"

namespace talvesso {

// A folder the walk on one thread has open, part way through its listing.
struct TOpenListing {
  platform::TFolderListing Dir;
  int32_t Folder;  // the catalogue folder its entries belong to
};

class TParallelFolderWalk {
 public:
  // Starts the listing threads; they end with the walk.
  TParallelFolderWalk(const TScanOptions& options, TScanResult& result,
                      TProgressReporter& progress, int threads);
  ~TParallelFolderWalk();
  TParallelFolderWalk(const TParallelFolderWalk&) = delete;
  TParallelFolderWalk& operator=(const TParallelFolderWalk&) = delete;

  // Walks the share whose top folder entry is `top`. false when a stop cut it short.
  bool WalkShare(const std::string& path, int32_t top);
  // Walks on from where the walk on one thread stands: takes over its open listings
  // (outermost first) and closes them.
  bool WalkOn(std::vector<TOpenListing> open);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

// One listing thread per core, within reason.
int AutomaticListingThreads();

}  // namespace talvesso
