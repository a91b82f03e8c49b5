/*
 * Turns directory entry names into the CP949 form the catalogue carries, adds the top folder entry
 * of each registered folder, and rations progress reports. Both walks call these, so AddShareTop
 * must run before a share's entries are added, and Due must be checked before Report.
 */
#include "catalogue/folder_entry.h"

#include "catalogue/catalogue_path.h"
#include "common/cp949.h"
#include "common/tick.h"

namespace talvesso {

// Any '|', CR or LF rejects the name before any conversion. Pure ASCII is copied as it is;
// anything else goes through Utf8ToCp949, and a failure there leaves the entry out.
bool ToCatalogueName(std::string_view name, std::string& out) {
  bool ascii = true;
  for (const char c : name) {
    if (c == '|' || c == '\r' || c == '\n') return false;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) {  // the common case costs no conversion
    out.assign(name);
    return true;
  }
  auto converted = Utf8ToCp949(name);
  if (!converted) return false;
  out = std::move(*converted);
  return true;
}

int32_t AddShareTop(const TFolderRecord& record, TScanResult& result) {
  if (record.Path.empty()) return -1;
  const auto status = platform::PathStatus(record.Path);
  if (!status || status->Kind != TEntryKind::Folder) return -1;  // no folder there: skipped, its size stays
  std::string path;
  if (!ToCatalogueName(record.Path, path)) {
    ++result.Counters.LeftOutCount;
    return -1;
  }
  // The share name is only shown, never asked for: one CP949 cannot hold is kept readable.
  std::string name =
      record.Name.empty() ? std::string(LastComponent(path)) : Utf8ToCp949Lossy(record.Name);
  TCatalogue& catalogue = result.Catalogue;
  // The share is pushed only after the path checks pass, so every share index names a share that
  // has a top folder.
  catalogue.Shares.push_back({record.Use, record.Adult, record.Search});
  const int32_t share = static_cast<int32_t>(catalogue.Shares.size() - 1);
  ++result.Counters.FolderCount;
  path += kPathSeparator;  // appended unchanged, also to a root
  return catalogue.AddFolder(std::move(path), std::move(name), -1, share);
}

bool TProgressReporter::Due() {
  if (!Options_.OnProgress) return false;
  const uint32_t now = TickCount32();
  // Unsigned subtraction stays correct when the tick counter wraps. The first call is always due.
  if (Reported_ && now - LastReport_ < Options_.ProgressIntervalMs) return false;
  Reported_ = true;
  LastReport_ = now;
  return true;
}

void TProgressReporter::Report(std::string_view folderName, const TScanCounters& counters) {
  TScanProgress progress;
  progress.FolderName.assign(folderName);
  progress.Counters = counters;
  // Elapsed time is taken at the tick that Due recorded, not at a fresh reading.
  progress.ElapsedMs = LastReport_ - Options_.StartTick;
  Options_.OnProgress(progress);
}

}  // namespace talvesso
