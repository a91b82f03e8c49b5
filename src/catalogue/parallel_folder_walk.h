// The walk with listing threads: threads list and measure folders ahead, in about the order
// the walk will need them, while the calling thread takes each folder's listing in walk order
// and makes the entries exactly as the walk on one thread does.
#pragma once

#include "catalogue/folder_scanner.h"

namespace talvesso {

TScanResult ScanWithListingThreads(const TFolderList& folders, const TScanOptions& options);

}  // namespace talvesso
