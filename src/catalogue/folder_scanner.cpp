#include "catalogue/folder_scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "catalogue/catalogue_path.h"
#include "catalogue/folder_entry.h"
#include "catalogue/parallel_folder_walk.h"

namespace talvesso {

namespace {

// The walk on the calling thread alone: one open listing per level of the folder being walked.
class TFolderWalk {
 public:
  TFolderWalk(const TScanOptions& options, TScanResult& result)
      : Options_(options), Result_(result), Catalogue_(result.Catalogue), Progress_(options) {}

  ~TFolderWalk() {
    for (auto& frame : Stack_) ::closedir(frame.Dir);
  }

  void ScanShare(const TShareFolderNodeData& record) {
    const int64_t sizeBefore = Result_.Counters.TotalSize;
    const int32_t top = AddShareTop(record, Result_);
    if (top < 0) return;
    const int fd = ::open(record.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Enter(fd, top);
    if (!WalkStack()) return;  // cut short by a stop: not measured
    Result_.MeasuredSizes.push_back(
        {record.PNo, record.Path, Result_.Counters.TotalSize - sizeBefore});
  }

  bool Stopped() const {
    return Options_.StopRequested && Options_.StopRequested->load(std::memory_order_relaxed);
  }

 private:
  struct TFrame {
    DIR* Dir;
    int32_t Folder;
  };

  // Starts listing an opened folder; one that cannot be listed keeps its entry and stays empty.
  void Enter(int fd, int32_t folder) {
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    Stack_.push_back({dir, folder});
  }

  // false when a stop cut the walk short.
  bool WalkStack() {
    while (!Stack_.empty()) {
      if (Stopped()) return false;  // the destructor closes what is still open
      const TFrame frame = Stack_.back();
      const dirent* entry = ::readdir(frame.Dir);
      if (!entry) {  // the end, or the folder vanished: keep what was found
        ::closedir(frame.Dir);
        Stack_.pop_back();
        continue;
      }
      HandleEntry(frame, *entry);
    }
    return true;
  }

  void HandleEntry(const TFrame& frame, const dirent& entry) {
    const char* rawName = entry.d_name;
    const std::string_view name(rawName);
    if (name == "." || name == "..") return;
    const int dirFd = ::dirfd(frame.Dir);
    const TEntryKind kind = KindOfListedEntry(dirFd, entry);
    if (!ToCatalogueName(name, Name_)) {
      ++Result_.Counters.LeftOutCount;
      return;
    }
    if (IsEnteredFolder(kind, name)) {
      Progress_.EnteringSubfolder(name, Result_.Counters);
      ++Result_.Counters.FolderCount;
      std::string path;
      const std::string& parentPath = Catalogue_.Folders[frame.Folder].Path;
      path.reserve(parentPath.size() + Name_.size() + 1);
      path.append(parentPath).append(Name_) += kPathSeparator;
      const int32_t folder = Catalogue_.AddFolder(std::move(path), Name_, frame.Folder,
                                                  Catalogue_.Folders[frame.Folder].Share);
      Enter(OpenSubfolder(dirFd, rawName), folder);
      return;
    }
    const int64_t size = FileEntrySize(dirFd, rawName, kind);
    ++Result_.Counters.FileCount;
    Result_.Counters.TotalSize += size;
    Catalogue_.AddFile(frame.Folder, Name_, size);
  }

  const TScanOptions& Options_;
  TScanResult& Result_;
  TCatalogue& Catalogue_;
  TProgressReporter Progress_;
  std::vector<TFrame> Stack_;
  std::string Name_;  // the current entry's catalogue name (reused buffer)
};

TScanResult ScanOnOneThread(const TFolderList& folders, const TScanOptions& options) {
  TScanResult result;
  TFolderWalk walk(options, result);
  for (const auto& record : folders) {
    walk.ScanShare(record);
    if (walk.Stopped()) {
      result.Stopped = true;
      break;
    }
  }
  return result;
}

}  // namespace

TScanResult ScanSharedFolders(const TFolderList& folders, const TScanOptions& options) {
  if (options.ListingThreads == 0) return ScanOnOneThread(folders, options);
  return ScanWithListingThreads(folders, options);
}

}  // namespace talvesso
