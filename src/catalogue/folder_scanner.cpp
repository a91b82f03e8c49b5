#include "catalogue/folder_scanner.h"

#include <memory>
#include <string_view>

#include "catalogue/catalogue_path.h"
#include "catalogue/folder_entry.h"
#include "catalogue/parallel_folder_walk.h"

namespace talvesso {

namespace {

// Threads cost more than they save on a small tree: with automatic threads the walk goes on
// alone until it has met this many entries, then hands over to the walk with listing threads.
constexpr int64_t kHandOverAfterEntries = 4096;

enum class TShareWalk { Skipped, Complete, Stopped, HandedOver };

// The walk on the calling thread alone: one open listing per level of the folder being walked.
class TFolderWalk {
 public:
  // handOverAfter: entries after which the walk stops to hand over (-1: never).
  TFolderWalk(const TScanOptions& options, TScanResult& result, TProgressReporter& progress,
              int64_t handOverAfter)
      : Options_(options),
        Result_(result),
        Catalogue_(result.Catalogue),
        Progress_(progress),
        HandOverAfter_(handOverAfter) {}


  TShareWalk WalkShare(const TFolderRecord& record) {
    const int32_t top = AddShareTop(record, Result_);
    if (top < 0) return TShareWalk::Skipped;
    Enter(platform::TFolderListing::Open(record.Path), top);
    return WalkStack();
  }

  // The open listings, outermost first, for the walk that takes over.
  std::vector<TOpenListing> HandOver() {
    std::vector<TOpenListing> open;
    for (auto& frame : Stack_) open.push_back({std::move(frame.Dir), frame.Folder});
    Stack_.clear();
    return open;
  }

  bool Stopped() const {
    return Options_.StopRequested && Options_.StopRequested->load(std::memory_order_relaxed);
  }

 private:
  struct TFrame {
    platform::TFolderListing Dir;
    int32_t Folder;
  };

  // Starts listing an opened folder; one that cannot be listed keeps its entry and stays empty.
  void Enter(platform::TFolderListing listing, int32_t folder) {
    if (listing.Valid()) Stack_.push_back({std::move(listing), folder});
  }

  TShareWalk WalkStack() {
    while (!Stack_.empty()) {
      if (Stopped()) return TShareWalk::Stopped;  // the destructor closes what is still open
      if (HandOverAfter_ >= 0 && EntriesMet_ >= HandOverAfter_) return TShareWalk::HandedOver;
      TFrame& frame = Stack_.back();
      const char* entry = frame.Dir.Next();
      if (!entry) {  // the end, or the folder vanished: keep what was found
        Stack_.pop_back();
        continue;
      }
      ++EntriesMet_;
      HandleEntry(frame, entry);
    }
    return TShareWalk::Complete;
  }

  // `frame` is the top of the stack: Enter may move it, so it is not used after that.
  void HandleEntry(const TFrame& frame, const char* rawName) {
    const std::string_view name(rawName);
    if (name == "." || name == "..") return;
    const TEntryKind kind = frame.Dir.LastKind();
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
      Enter(frame.Dir.OpenSubfolder(rawName), folder);
      return;
    }
    const int64_t size = frame.Dir.FileEntrySize(rawName, kind);
    ++Result_.Counters.FileCount;
    Result_.Counters.TotalSize += size;
    Catalogue_.AddFile(frame.Folder, Name_, size);
  }

  const TScanOptions& Options_;
  TScanResult& Result_;
  TCatalogue& Catalogue_;
  TProgressReporter& Progress_;
  const int64_t HandOverAfter_;
  int64_t EntriesMet_ = 0;
  std::vector<TFrame> Stack_;
  std::string Name_;  // the current entry's catalogue name (reused buffer)
};

}  // namespace

TScanResult ScanSharedFolders(const TFolderList& folders, const TScanOptions& options) {
  TScanResult result;
  TProgressReporter progress(options);
  const bool automatic = options.ListingThreads == TScanOptions::kListingThreadsAutomatic;
  TFolderWalk alone(options, result, progress, automatic ? kHandOverAfterEntries : -1);
  std::unique_ptr<TParallelFolderWalk> withThreads;
  if (options.ListingThreads > 0)
    withThreads = std::make_unique<TParallelFolderWalk>(options, result, progress,
                                                        options.ListingThreads);
  for (const auto& record : folders) {
    const int64_t sizeBefore = result.Counters.TotalSize;
    bool complete = false;
    if (withThreads) {
      const int32_t top = AddShareTop(record, result);
      complete = top >= 0 && withThreads->WalkShare(record.Path, top);
    } else {
      const TShareWalk walk = alone.WalkShare(record);
      complete = walk == TShareWalk::Complete;
      if (walk == TShareWalk::HandedOver) {  // a large tree: the threads pay for themselves
        withThreads = std::make_unique<TParallelFolderWalk>(options, result, progress,
                                                            AutomaticListingThreads());
        complete = withThreads->WalkOn(alone.HandOver());
      }
    }
    // A share cut short by a stop is not measured; a skipped one keeps its size.
    if (complete) {
      result.MeasuredSizes.push_back(
          {record.PNo, record.Path, result.Counters.TotalSize - sizeBefore});
    }
    if (alone.Stopped()) {
      result.Stopped = true;
      break;
    }
  }
  return result;
}

}  // namespace talvesso
