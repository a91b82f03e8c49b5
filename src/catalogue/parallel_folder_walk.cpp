#include "catalogue/parallel_folder_walk.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "catalogue/catalogue_path.h"
#include "catalogue/folder_entry.h"
#include "common/cp949.h"

namespace talvesso {

namespace {

constexpr uint32_t kDefaultWindowEntries = 1 << 15;
constexpr int kMaxAutomaticThreads = 4;

// A listed folder whose subfolders may still be opened from it; closed with the last of them.
class TOpenFolder {
 public:
  explicit TOpenFolder(platform::TFolderListing dir) : Dir_(std::move(dir)) {}
  TOpenFolder(const TOpenFolder&) = delete;
  TOpenFolder& operator=(const TOpenFolder&) = delete;
  platform::TFolderListing& Dir() { return Dir_; }

 private:
  platform::TFolderListing Dir_;
};

enum class TListedKind : uint8_t { File, Folder, LeftOut };

struct TListedEntry {
  int64_t Size = 0;
  uint32_t NameOffset = 0;  // into TFolderListing::Names; the catalogue (CP949) name
  uint32_t NameLength = 0;
  TListedKind Kind = TListedKind::File;
};

struct TFolderTask;

// One folder's entries in the system's order, each already classified and measured.
struct TFolderListing {
  std::vector<TListedEntry> Entries;
  std::string Names;
  std::vector<std::shared_ptr<TFolderTask>> Subfolders;  // one per Folder entry, in order

  std::string_view Name(const TListedEntry& entry) const {
    return std::string_view(Names).substr(entry.NameOffset, entry.NameLength);
  }
};

// A folder to list, from the moment its parent's listing found it.
struct TFolderTask {
  enum class TState : uint8_t { Waiting, Listing, Listed };
  std::shared_ptr<TOpenFolder> Parent;  // null for a share's top folder
  std::string RawName;                  // the system's name; the full path for a share's top
  TState State = TState::Waiting;
  TFolderListing Listing;
  std::exception_ptr Error;  // what a listing thread could not handle, for the walk to raise
};

bool StopSet(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_relaxed);
}

// Lists the rest of an open folder. A stop ends the listing between entries; the walk then
// discards it.
void ListRest(const std::shared_ptr<TOpenFolder>& folder, TFolderListing& listing,
              const std::atomic<bool>* stop) {
  std::string name;
  while (!StopSet(stop)) {
    const char* rawName = folder->Dir().Next();
    if (!rawName) break;  // the end, or the folder vanished: keep what was found
    const std::string_view view(rawName);
    if (view == "." || view == "..") continue;
    const TEntryKind kind = folder->Dir().LastKind();
    TListedEntry listed;
    if (!ToCatalogueName(view, name)) {
      listed.Kind = TListedKind::LeftOut;
      listing.Entries.push_back(listed);
      continue;
    }
    listed.NameOffset = static_cast<uint32_t>(listing.Names.size());
    listed.NameLength = static_cast<uint32_t>(name.size());
    listing.Names.append(name);
    if (IsEnteredFolder(kind, view)) {
      listed.Kind = TListedKind::Folder;
      auto subfolder = std::make_shared<TFolderTask>();
      subfolder->Parent = folder;
      subfolder->RawName.assign(view);
      listing.Subfolders.push_back(std::move(subfolder));
    } else {
      listed.Size = folder->Dir().FileEntrySize(rawName, kind);
    }
    listing.Entries.push_back(listed);
  }
}

// Lists one folder. A folder that cannot be opened or listed gives what was found (normally
// nothing).
void ListFolder(TFolderTask& task, const std::atomic<bool>* stop) {
  platform::TFolderListing dir = task.Parent
                                     ? task.Parent->Dir().OpenSubfolder(task.RawName.c_str())
                                     : platform::TFolderListing::Open(task.RawName);
  task.Parent.reset();
  std::string().swap(task.RawName);
  if (!dir.Valid()) return;
  ListRest(std::make_shared<TOpenFolder>(std::move(dir)), task.Listing, stop);
}

// The listing threads and the folders waiting for them. Waiting folders form a stack whose
// top is the first subfolder of the folder listed last, so that the threads list in about
// the order of the walk; a window of listed entries bounds how far ahead they run.
class TListingPool {
 public:
  TListingPool(const std::atomic<bool>* stop, uint32_t windowEntries, int threads)
      : Stop_(stop), WindowEntries_(windowEntries ? windowEntries : kDefaultWindowEntries) {
    Start(threads);
  }

  ~TListingPool() {
    {
      std::lock_guard lock(Mutex_);
      Closing_ = true;
    }
    WorkReady_.notify_all();
    for (auto& thread : Threads_) thread.join();
  }
  TListingPool(const TListingPool&) = delete;
  TListingPool& operator=(const TListingPool&) = delete;

  // Folders the walk knows of but has not reached yet, the one to be reached first at the end.
  void AddAhead(const std::vector<std::shared_ptr<TFolderTask>>& ahead) {
    {
      std::lock_guard lock(Mutex_);
      if (Running_ == 0) return;
      Waiting_.insert(Waiting_.end(), ahead.begin(), ahead.end());
    }
    WorkReady_.notify_all();
  }

  // The listing of `task`, when the walk reaches it: the one a thread made, or one made here
  // when no thread has begun it (the walk never waits for a folder nobody lists).
  TFolderListing Take(const std::shared_ptr<TFolderTask>& task) {
    std::unique_lock lock(Mutex_);
    if (task->State == TFolderTask::TState::Waiting) {
      task->State = TFolderTask::TState::Listing;
      lock.unlock();
      ListFolder(*task, Stop_);
      lock.lock();
      task->State = TFolderTask::TState::Listed;
      if (ShareSubfolders(task->Listing)) WorkReady_.notify_all();
    } else {
      // Rather than sleep while a thread lists it, list folders that wait here; sleeping and
      // waking for every folder costs more than listing one when the cores are busy.
      while (task->State != TFolderTask::TState::Listed) {
        if (!Waiting_.empty() && EntriesAhead_ < WindowEntries_) {
          ListAhead(lock);
          continue;
        }
        Listed_.wait(lock);
      }
      const bool wasFull = EntriesAhead_ >= WindowEntries_;
      EntriesAhead_ -= task->Listing.Entries.size();
      if (wasFull && EntriesAhead_ < WindowEntries_) WorkReady_.notify_all();
      if (task->Error) std::rethrow_exception(task->Error);
    }
    return std::move(task->Listing);
  }

  // A share's top folder, listed like any other.
  static std::shared_ptr<TFolderTask> TopTask(const std::string& path) {
    auto task = std::make_shared<TFolderTask>();
    task->RawName = path;
    return task;
  }

 private:
  // When the system refuses a thread, the walk goes on with those it has, or alone.
  void Start(int threads) {
    {
      std::lock_guard lock(Mutex_);
      Running_ = threads;
    }
    try {
      for (int i = 0; i < threads; ++i) Threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      std::lock_guard lock(Mutex_);
      Running_ = static_cast<int>(Threads_.size());
    }
  }

  void Run() {
    std::unique_lock lock(Mutex_);
    for (;;) {
      WorkReady_.wait(lock, [&] {
        return Closing_ || (!Waiting_.empty() && EntriesAhead_ < WindowEntries_);
      });
      if (Closing_) return;
      ListAhead(lock);
    }
  }

  // Lists the folder on top of the waiting stack for the walk to take later. Called with the
  // lock held (and a waiting folder there); releases it while listing.
  void ListAhead(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<TFolderTask> task = std::move(Waiting_.back());
    Waiting_.pop_back();
    if (task->State != TFolderTask::TState::Waiting) return;  // the walk took it itself
    task->State = TFolderTask::TState::Listing;
    lock.unlock();
    try {
      ListFolder(*task, Stop_);
    } catch (...) {
      task->Error = std::current_exception();
    }
    lock.lock();
    task->State = TFolderTask::TState::Listed;
    EntriesAhead_ += task->Listing.Entries.size();
    Listed_.notify_one();  // only the walk waits there
    if (ShareSubfolders(task->Listing) && Running_ > 1) WorkReady_.notify_one();
  }

  // Puts a listing's subfolders on the waiting stack, the first one on top. With the lock held.
  bool ShareSubfolders(const TFolderListing& listing) {
    if (Running_ == 0 || listing.Subfolders.empty() || StopSet(Stop_)) return false;
    Waiting_.insert(Waiting_.end(), listing.Subfolders.rbegin(), listing.Subfolders.rend());
    return true;
  }

  const std::atomic<bool>* Stop_;
  const uint64_t WindowEntries_;
  std::mutex Mutex_;
  std::condition_variable WorkReady_;  // the threads wait here
  std::condition_variable Listed_;     // the walk waits here
  std::vector<std::shared_ptr<TFolderTask>> Waiting_;
  uint64_t EntriesAhead_ = 0;  // listed by the threads, not yet taken by the walk
  bool Closing_ = false;
  int Running_ = 0;                  // threads started (under the lock, for the threads)
  std::vector<std::thread> Threads_;
};

}  // namespace

// The walk proper: takes each folder's listing in walk order and makes its entries.
struct TParallelFolderWalk::TImpl {
  TImpl(const TScanOptions& options, TScanResult& result, TProgressReporter& progress,
        int threads)
      : Options(options),
        Result(result),
        Catalogue(result.Catalogue),
        Progress(progress),
        Pool(options.StopRequested, options.ListingWindowEntries, threads) {}

  struct TFrame {
    TFolderListing Listing;
    size_t NextEntry = 0;
    size_t NextSubfolder = 0;
    int32_t Folder = 0;
  };

  bool Stopped() const { return StopSet(Options.StopRequested); }

  void Enter(const std::shared_ptr<TFolderTask>& task, int32_t folder) {
    TFrame frame;
    frame.Listing = Pool.Take(task);
    frame.Folder = folder;
    Stack.push_back(std::move(frame));
  }

  // The subfolders found but not yet reached, the next one to be reached last.
  std::vector<std::shared_ptr<TFolderTask>> SubfoldersAhead() const {
    std::vector<std::shared_ptr<TFolderTask>> ahead;
    for (const TFrame& frame : Stack) {
      const auto& subfolders = frame.Listing.Subfolders;
      ahead.insert(ahead.end(), subfolders.rbegin(),
                   subfolders.rend() - static_cast<std::ptrdiff_t>(frame.NextSubfolder));
    }
    return ahead;
  }

  // false when a stop cut the walk short.
  bool WalkStack() {
    while (!Stack.empty()) {
      if (Stopped()) return false;
      TFrame& frame = Stack.back();
      if (frame.NextEntry == frame.Listing.Entries.size()) {
        Stack.pop_back();
        continue;
      }
      const TListedEntry& entry = frame.Listing.Entries[frame.NextEntry++];
      switch (entry.Kind) {
        case TListedKind::LeftOut:
          ++Result.Counters.LeftOutCount;
          break;
        case TListedKind::File:
          ++Result.Counters.FileCount;
          Result.Counters.TotalSize += entry.Size;
          Catalogue.AddFile(frame.Folder, frame.Listing.Name(entry), entry.Size);
          break;
        case TListedKind::Folder: {
          const std::string_view name = frame.Listing.Name(entry);
          if (Progress.Due()) Progress.Report(Cp949ToUtf8Lossy(name), Result.Counters);
          ++Result.Counters.FolderCount;
          std::string path;
          const std::string& parentPath = Catalogue.Folders[frame.Folder].Path;
          path.reserve(parentPath.size() + name.size() + 1);
          path.append(parentPath).append(name) += kPathSeparator;
          const int32_t folder =
              Catalogue.AddFolder(std::move(path), std::string(name), frame.Folder,
                                  Catalogue.Folders[frame.Folder].Share);
          // Taken out before Enter moves the stack; the listing's own reference goes with it.
          const std::shared_ptr<TFolderTask> subfolder =
              std::move(frame.Listing.Subfolders[frame.NextSubfolder++]);
          Enter(subfolder, folder);
          break;
        }
      }
    }
    return true;
  }

  bool Finish() {
    const bool complete = WalkStack();
    Stack.clear();
    return complete;
  }

  const TScanOptions& Options;
  TScanResult& Result;
  TCatalogue& Catalogue;
  TProgressReporter& Progress;
  TListingPool Pool;
  std::vector<TFrame> Stack;
};

TParallelFolderWalk::TParallelFolderWalk(const TScanOptions& options, TScanResult& result,
                                         TProgressReporter& progress, int threads)
    : Impl_(std::make_unique<TImpl>(options, result, progress, threads)) {}

TParallelFolderWalk::~TParallelFolderWalk() = default;

bool TParallelFolderWalk::WalkShare(const std::string& path, int32_t top) {
  Impl_->Enter(TListingPool::TopTask(path), top);
  return Impl_->Finish();
}

bool TParallelFolderWalk::WalkOn(std::vector<TOpenListing> open) {
  TImpl& walk = *Impl_;
  for (TOpenListing& listing : open) {  // outermost first, as the stack they become
    TImpl::TFrame frame;
    ListRest(std::make_shared<TOpenFolder>(std::move(listing.Dir)), frame.Listing, walk.Options.StopRequested);
    frame.Folder = listing.Folder;
    walk.Stack.push_back(std::move(frame));
  }
  walk.Pool.AddAhead(walk.SubfoldersAhead());
  return walk.Finish();
}

int AutomaticListingThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxAutomaticThreads);
}

}  // namespace talvesso
