// How both walks (the single walk and the walk with listing threads) read one directory
// entry, so that they cannot disagree on what becomes a folder, a file or a left-out name.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/folder_scanner.h"
#include "store/share_folder.h"

namespace talvesso {

// The CP949 form in which the catalogue carries a name; false when it cannot carry it.
bool ToCatalogueName(std::string_view name, std::string& out);

enum class TEntryKind { Folder, RegularFile, Link, Other };

// The kind from the listing's entry type; only an entry of unknown type costs an fstatat.
TEntryKind KindOfListedEntry(int dirFd, const dirent& entry);

// A real directory that is not a "."-folder: it gets a folder entry and is entered. A
// "."-folder (the hidden folder) is listed like a file and not entered.
inline bool IsEnteredFolder(TEntryKind kind, std::string_view name) {
  return kind == TEntryKind::Folder && name.front() != '.';
}

// Size of a file entry: a regular file (a link's target included) has its size; a folder a
// link points to, a broken link, a link loop, a device and whatever cannot be read have 0.
int64_t FileEntrySize(int dirFd, const char* name, TEntryKind kind);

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

// Opens a folder for listing; O_NOFOLLOW so that a folder swapped for a link after the
// listing is not followed either. -1 when it cannot be opened.
int OpenSubfolder(int parentFd, const char* name);

}  // namespace talvesso
