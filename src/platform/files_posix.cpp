/*
 * Implements the file layer on POSIX descriptors. TFile owns one descriptor opened with O_CLOEXEC,
 * and reads go through pread, so they never move the shared file position. The free functions map
 * closely onto stat, realpath, rename, mkstemp and access. A folder listing keeps a DIR stream
 * built from a descriptor, so subfolders are opened with openat relative to it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace talvesso::platform {

namespace {

TEntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TEntryKind::Folder;
  if (S_ISREG(mode)) return TEntryKind::RegularFile;
  if (S_ISLNK(mode)) return TEntryKind::Link;
  return TEntryKind::Other;
}

TFileStatus StatusOf(const struct stat& info) {
  return {KindOfMode(info.st_mode), static_cast<int64_t>(info.st_size)};
}

}  // namespace

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    Close();
    Handle_ = other.Handle_;
    other.Handle_ = kInvalid;
  }
  return *this;
}

TFile TFile::FromNative(intptr_t handle) { return TFile(handle); }

TFile TFile::OpenForReading(const std::string& path) {
  return TFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TFile TFile::CreateForWriting(const std::string& path, bool ownerOnly) {
  // The mode only applies when the file is created, and the umask narrows it; an existing file
  // keeps its mode and is emptied.
  return TFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666));
}

TFile TFile::CreateSecret(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the final part of the path is a symbolic link. The mode
  // given to open only counts for a new file, so fchmod also sets 0600 on an existing one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return TFile(fd);
}

TFile TFile::CreateNew(const std::string& path, bool ownerOnly) {
  return TFile(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, ownerOnly ? 0600 : 0666));
}

std::optional<TFileStatus> TFile::Status() const {
  struct stat info {};
  if (!Valid() || ::fstat(static_cast<int>(Handle_), &info) != 0) return std::nullopt;
  return StatusOf(info);
}

int64_t TFile::ReadAt(char* buffer, size_t size, int64_t offset) const {
  ssize_t n;
  do {
    // pread leaves the descriptor's position alone, so reads at any offset do not disturb
    // WriteAll. An interrupted call is retried, and -1 leaves errno set.
    n = ::pread(static_cast<int>(Handle_), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

bool TFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // Writes at the current position; a short write only trims what went out, so 10 bytes with 4
    // written leave 6 for the next round.
    const ssize_t written = ::write(static_cast<int>(Handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool TFile::Sync() { return Valid() && ::fsync(static_cast<int>(Handle_)) == 0; }

bool TFile::Close() {
  if (!Valid()) return true;
  // The handle is cleared even when close fails, so the destructor never closes it a second time.
  const bool closed = ::close(static_cast<int>(Handle_)) == 0;
  Handle_ = kInvalid;
  return closed;
}

std::optional<TFileStatus> PathStatus(const std::string& path, bool followLink) {
  struct stat info {};
  const int result = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return StatusOf(info);
}

std::optional<std::string> CanonicalPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // With a null buffer, realpath allocates the result with malloc, hence the free after the copy.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::FILE* CreateUniqueFile(const std::string& prefix, std::string* path) {
  std::string name = prefix + "XXXXXX";
  // mkstemp rewrites the six X in place and creates the file exclusively, so afterwards `name`
  // holds the final path.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  // On a failed fdopen, the descriptor is closed and the empty file is removed; `path` is set only
  // on success.
  if (!file) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  *path = name;
  return file;
}

bool FlushToDisk(std::FILE* file) {
  return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void RestrictToOwner(const std::string& path) {
  struct stat info {};
  // stat follows a link, so the target is the file changed. Only regular files and sockets with
  // any group or other bit set are touched. Masking with 0700 keeps just the owner bits: 0644
  // becomes 0600.
  if (::stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode)) && (info.st_mode & 077) != 0)
    ::chmod(path.c_str(), info.st_mode & 0700);
}

bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

struct TFolderListing::TState {
  DIR* Dir = nullptr;
  // Points into the DIR stream's storage and stays valid until the next readdir or closedir.
  const dirent* Last = nullptr;
};

namespace {

TFolderListing::TState* ListFd(int fd) {
  if (fd < 0) return nullptr;
  // On success the DIR owns the descriptor and closedir closes it; on failure it is closed here. A
  // negative descriptor from a failed open gives nullptr, which is an invalid listing.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return nullptr;
  }
  return new TFolderListing::TState{dir, nullptr};
}

}  // namespace

TFolderListing::~TFolderListing() {
  if (State_) {
    ::closedir(State_->Dir);
    delete State_;
  }
}

TFolderListing::TFolderListing(TFolderListing&& other) noexcept : State_(other.State_) {
  other.State_ = nullptr;
}

TFolderListing& TFolderListing::operator=(TFolderListing&& other) noexcept {
  if (this != &other) {
    TFolderListing gone(std::move(*this));
    State_ = other.State_;
    other.State_ = nullptr;
  }
  return *this;
}

TFolderListing TFolderListing::Open(const std::string& path) {
  return TFolderListing(ListFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// The name is resolved against this listing's own descriptor, not a path, and the listing must be
// valid.
TFolderListing TFolderListing::OpenSubfolder(const char* name) const {
  // O_NOFOLLOW: a folder swapped for a link after the listing is not followed either.
  return TFolderListing(ListFd(
      ::openat(::dirfd(State_->Dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

const char* TFolderListing::Next() {
  State_->Last = ::readdir(State_->Dir);
  return State_->Last ? State_->Last->d_name : nullptr;
}

TEntryKind TFolderListing::LastKind() const {
  const dirent& entry = *State_->Last;
#ifdef _DIRENT_HAVE_D_TYPE
  switch (entry.d_type) {
    case DT_DIR:
      return TEntryKind::Folder;
    case DT_REG:
      return TEntryKind::RegularFile;
    case DT_LNK:
      return TEntryKind::Link;
    // Some file systems leave d_type unknown. In that case, as where d_type does not exist,
    // fstatat without following a link asks the file system.
    case DT_UNKNOWN:
      break;
    default:
      return TEntryKind::Other;
  }
#endif
  struct stat info;
  return ::fstatat(::dirfd(State_->Dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
             ? KindOfMode(info.st_mode)
             : TEntryKind::Other;
}

int64_t TFolderListing::FileEntrySize(const char* name, TEntryKind kind) const {
  if (kind != TEntryKind::RegularFile && kind != TEntryKind::Link) return 0;
  struct stat info;
  // A Link is followed to its target and a RegularFile is not; either way only a regular file at
  // the end has a size, so a link to a folder gives 0.
  const int flags = kind == TEntryKind::Link ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(::dirfd(State_->Dir), name, &info, flags) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace talvesso::platform
