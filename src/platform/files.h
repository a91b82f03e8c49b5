// Files and folders as the core uses them: open, read at an offset, write, stat, list a
// folder, resolve a path. Paths are UTF-8 everywhere; the Windows side hands UTF-16 to the API.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvesso::platform {

enum class TEntryKind { Folder, RegularFile, Link, Other };

struct TFileStatus {
  TEntryKind Kind = TEntryKind::Other;
  int64_t Size = 0;
};

// One open file; closed with the object. Never inherited by a started program.
class TFile {
 public:
  TFile() = default;
  ~TFile() { Close(); }
  TFile(TFile&& other) noexcept : Handle_(other.Handle_) { other.Handle_ = kInvalid; }
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // For reading; an invalid file when it cannot be opened.
  static TFile OpenForReading(const std::string& path);
  // For writing, emptied (made when missing; `ownerOnly` makes a new file owner-only).
  static TFile CreateForWriting(const std::string& path, bool ownerOnly = false);
  // For writing a secret, emptied or made: owner-only also when it existed, and a link at the
  // path is not followed.
  static TFile CreateSecret(const std::string& path);
  // For writing, made new: invalid when the file already exists.
  static TFile CreateNew(const std::string& path, bool ownerOnly);

  bool Valid() const { return Handle_ != kInvalid; }
  // What the open file is (no link is followed: the open one is measured).
  std::optional<TFileStatus> Status() const;
  // Up to `size` bytes from `offset`: the count read, 0 at the end, -1 on an error.
  int64_t ReadAt(char* buffer, size_t size, int64_t offset) const;
  // All of `bytes`, going on after short writes and interruptions.
  bool WriteAll(std::string_view bytes);
  // Flushes the file's data to the disk.
  bool Sync();
  // false when the system reports a failed close (a lost delayed write).
  bool Close();

  // The descriptor (Linux) or HANDLE (Windows), for the zero-copy send.
  intptr_t Native() const { return Handle_; }
  static TFile FromNative(intptr_t handle);

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit TFile(intptr_t handle) : Handle_(handle) {}
  intptr_t Handle_ = kInvalid;
};

// What is at `path`: `followLink` false describes a link itself. nullopt when nothing is there.
std::optional<TFileStatus> PathStatus(const std::string& path, bool followLink = true);

// The absolute path with every link, "." and ".." resolved (realpath); nullopt when the path
// does not exist or cannot be resolved.
std::optional<std::string> CanonicalPath(const std::string& path);

// Renames `from` to `to` in one step, replacing a file already at `to`.
bool RenameReplacing(const std::string& from, const std::string& to);

// Makes a new file named `prefix` and six unique characters, open for writing in binary;
// `path` gets its name. nullptr when none could be made.
std::FILE* CreateUniqueFile(const std::string& prefix, std::string* path);

// Writes out the stream's buffer and flushes the file's data to the disk (fflush + fsync).
bool FlushToDisk(std::FILE* file);

// Removes a file; false when it could not.
bool RemoveFile(const std::string& path);

// Takes away any access of others than the owner from an existing regular file (best effort:
// the file may not be ours).
void RestrictToOwner(const std::string& path);

// Whether this user may create files in `folder`.
bool FolderWritable(const std::string& folder);

// A listing of one folder, entry by entry in the system's order ("." and ".." included where
// the system lists them). The name of the last entry stays valid until the next call.
class TFolderListing {
 public:
  TFolderListing() = default;
  ~TFolderListing();
  TFolderListing(TFolderListing&& other) noexcept;
  TFolderListing& operator=(TFolderListing&& other) noexcept;
  TFolderListing(const TFolderListing&) = delete;
  TFolderListing& operator=(const TFolderListing&) = delete;

  // Opens the folder at `path` (a link to a folder is followed).
  static TFolderListing Open(const std::string& path);
  // Opens the subfolder `name` of this folder; a link is never followed, also when the
  // folder was swapped for a link after the listing.
  TFolderListing OpenSubfolder(const char* name) const;

  bool Valid() const { return State_ != nullptr; }
  // The next entry's name, nullptr at the end (or when the folder vanished).
  const char* Next();
  // The kind of the last entry returned by Next; only an entry whose kind the listing does
  // not tell costs a stat (a link is not followed).
  TEntryKind LastKind() const;
  // Size of a file entry: a regular file (a link's target included) has its size; a folder a
  // link points to, a broken link, a link loop, a device and whatever cannot be read have 0.
  int64_t FileEntrySize(const char* name, TEntryKind kind) const;

  struct TState;  // the system's listing; defined by each system's source

 private:
  explicit TFolderListing(TState* state) : State_(state) {}
  TState* State_ = nullptr;
};

}  // namespace talvesso::platform
