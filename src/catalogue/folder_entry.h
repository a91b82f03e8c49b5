// How both walks (the single walk and the walk with listing threads) read one directory
// entry, so that they cannot disagree on what becomes a folder, a file or a left-out name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/folder_scanner.h"
#include "platform/files.h"
#include "store/share_folder.h"

namespace talvesso {

// The CP949 form in which the catalogue carries a name; false when it cannot carry it.
bool ToCatalogueName(std::string_view name, std::string& out);

using platform::TEntryKind;

// A real directory that is not a "."-folder: it gets a folder entry and is entered. A
// "."-folder (the hidden folder) is listed like a file and not entered.
inline bool IsEnteredFolder(TEntryKind kind, std::string_view name) {
  return kind == TEntryKind::Folder && name.front() != '.';
}

// Makes the top folder entry of a registered folder in `result` and returns its index, or
// -1 when there is no folder there (skipped, not counted) or its path cannot be carried
// (counted as left out).
int32_t AddShareTop(const TFolderRecord& record, TScanResult& result);

// Reports progress when the walk enters a subfolder, at most once per interval.
class TProgressReporter {
 public:
  explicit TProgressReporter(const TScanOptions& options) : Options_(options) {}
  // true when a report is due now (and then counts it as made): the caller builds the
  // folder's name only for a report that goes out.
  bool Due();
  void Report(std::string_view folderName, const TScanCounters& counters);
  void EnteringSubfolder(std::string_view folderName, const TScanCounters& counters) {
    if (Due()) Report(folderName, counters);
  }

 private:
  const TScanOptions& Options_;
  bool Reported_ = false;
  uint32_t LastReport_ = 0;
};

}  // namespace talvesso
