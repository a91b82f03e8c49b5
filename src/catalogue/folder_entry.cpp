#include "catalogue/folder_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "catalogue/catalogue_path.h"
#include "common/cp949.h"
#include "common/tick.h"

namespace talvesso {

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

namespace {

TEntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TEntryKind::Folder;
  if (S_ISREG(mode)) return TEntryKind::RegularFile;
  if (S_ISLNK(mode)) return TEntryKind::Link;
  return TEntryKind::Other;
}

}  // namespace

TEntryKind KindOfListedEntry(int dirFd, const dirent& entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  switch (entry.d_type) {
    case DT_DIR:
      return TEntryKind::Folder;
    case DT_REG:
      return TEntryKind::RegularFile;
    case DT_LNK:
      return TEntryKind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return TEntryKind::Other;
  }
#endif
  struct stat info;
  return ::fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? KindOfMode(info.st_mode)
                                                                          : TEntryKind::Other;
}

int64_t FileEntrySize(int dirFd, const char* name, TEntryKind kind) {
  if (kind != TEntryKind::RegularFile && kind != TEntryKind::Link) return 0;
  struct stat info;
  const int flags = kind == TEntryKind::Link ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dirFd, name, &info, flags) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<int64_t>(info.st_size);
}

int32_t AddShareTop(const TFolderRecord& record, TScanResult& result) {
  struct stat info;
  if (record.Path.empty() || ::stat(record.Path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return -1;  // no folder there: skipped, its size stays
  std::string path;
  if (!ToCatalogueName(record.Path, path)) {
    ++result.Counters.LeftOutCount;
    return -1;
  }
  // The share name is only shown, never asked for: one CP949 cannot hold is kept readable.
  std::string name =
      record.Name.empty() ? std::string(LastComponent(path)) : Utf8ToCp949Lossy(record.Name);
  TCatalogue& catalogue = result.Catalogue;
  catalogue.Shares.push_back({record.Use, record.Adult, record.Search});
  const int32_t share = static_cast<int32_t>(catalogue.Shares.size() - 1);
  ++result.Counters.FolderCount;
  path += kPathSeparator;  // appended unchanged, also to a root
  return catalogue.AddFolder(std::move(path), std::move(name), -1, share);
}

bool TProgressReporter::Due() {
  if (!Options_.OnProgress) return false;
  const uint32_t now = TickCount32();
  if (Reported_ && now - LastReport_ < Options_.ProgressIntervalMs) return false;
  Reported_ = true;
  LastReport_ = now;
  return true;
}

void TProgressReporter::Report(std::string_view folderName, const TScanCounters& counters) {
  TScanProgress progress;
  progress.FolderName.assign(folderName);
  progress.Counters = counters;
  progress.ElapsedMs = LastReport_ - Options_.StartTick;
  Options_.OnProgress(progress);
}

int OpenSubfolder(int parentFd, const char* name) {
  return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace talvesso
