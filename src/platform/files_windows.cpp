/*
 * Implements the same file layer over Win32 handles, converting UTF-8 paths to UTF-16. TFile keeps
 * a HANDLE in its integer field: reads pass an offset through OVERLAPPED, and writes continue from
 * the handle's position. Status and canonical paths come from a handle opened for attributes only.
 * A folder listing wraps FindFirstFileExW and FindNextFileW and keeps the last name in UTF-8.
 */
#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <io.h>
#include <string>

#include "platform/random.h"
#include "platform/text_encoding.h"

namespace talvesso::platform {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Long paths and names with trailing dots reach the file system unchanged.
std::wstring ApiPath(const std::string& utf8) {
  // Slashes become backslashes because the prefixed form is passed on as written. Only a path with
  // a drive letter gets the prefix, so "C:/x" becomes "\\?\C:\x"; other paths are converted but
  // left unprefixed.
  std::wstring wide = Utf8ToWide(utf8);
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() >= 2 && wide[1] == L':' ) return L"\\\\?\\" + wide;
  return wide;
}

TEntryKind KindOfAttributes(DWORD attributes) {
  // A reparse point is checked first, so a linked folder reads as Link; anything that is not a
  // folder or a device counts as a regular file.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TEntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TEntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return TEntryKind::Other;
  return TEntryKind::RegularFile;
}

int64_t SizeOf(DWORD high, DWORD low) {
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Opens for reading the attributes (following a link unless `noFollow`).
HANDLE OpenForQuery(const std::wstring& path, bool noFollow) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders as well as files; the sharing flags
  // let other handles keep reading, writing or deleting.
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                     nullptr);
}

std::optional<TFileStatus> StatusOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return TFileStatus{KindOfAttributes(info.dwFileAttributes),
                     SizeOf(info.nFileSizeHigh, info.nFileSizeLow)};
}

std::optional<TFileStatus> StatusOfPath(const std::wstring& path, bool followLink) {
  const HANDLE handle = OpenForQuery(path, !followLink);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  auto status = StatusOfHandle(handle);
  CloseHandle(handle);
  return status;
}

TFile OpenFile(const std::string& path, DWORD access, DWORD disposition, bool ownerOnly) {
  (void)ownerOnly;  // a file in the user's profile is the user's alone already
  // FILE_SHARE_DELETE lets the file be renamed or removed while this handle is open; a failed open
  // gives a default, invalid TFile.
  const HANDLE handle =
      CreateFileW(ApiPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? TFile() : TFile::FromNative(reinterpret_cast<intptr_t>(handle));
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
  return OpenFile(path, GENERIC_READ, OPEN_EXISTING, false);
}

TFile TFile::CreateForWriting(const std::string& path, bool ownerOnly) {
  return OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS, ownerOnly);
}

TFile TFile::CreateSecret(const std::string& path) {
  // CREATE_ALWAYS empties an existing file; passing ownerOnly changes nothing, since OpenFile
  // ignores it.
  return OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS, true);
}

TFile TFile::CreateNew(const std::string& path, bool ownerOnly) {
  return OpenFile(path, GENERIC_WRITE, CREATE_NEW, ownerOnly);
}

std::optional<TFileStatus> TFile::Status() const {
  if (!Valid()) return std::nullopt;
  return StatusOfHandle(AsHandle(Handle_));
}

int64_t TFile::ReadAt(char* buffer, size_t size, int64_t offset) const {
  OVERLAPPED at{};
  // The 64-bit offset is split into the OVERLAPPED halves, and ReadFile on this synchronous handle
  // reads from there.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  // A DWORD count limits one read to 1 GiB (0x40000000); a caller asking for more gets a short
  // count and reads again.
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(AsHandle(Handle_), buffer, want, &got, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

bool TFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // Pieces of at most 1 GiB go at the handle's position: 3 GiB takes at least three calls, and a
    // short write only shortens what remains.
    const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(AsHandle(Handle_), bytes.data(), piece, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool TFile::Sync() { return Valid() && FlushFileBuffers(AsHandle(Handle_)) != 0; }

bool TFile::Close() {
  if (!Valid()) return true;
  const bool closed = CloseHandle(AsHandle(Handle_)) != 0;
  Handle_ = kInvalid;
  return closed;
}

std::optional<TFileStatus> PathStatus(const std::string& path, bool followLink) {
  return StatusOfPath(ApiPath(path), followLink);
}

std::optional<std::string> CanonicalPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const HANDLE handle = OpenForQuery(ApiPath(path), false);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED);
  // A length not below the buffer size is the size needed, terminator included, so the buffer
  // grows by one beyond it and the call repeats.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  buffer.resize(length);
  // "\\?\C:\..." -> "C:\..."; "\\?\UNC\server\share" -> "\\server\share".
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer = L"\\" + buffer.substr(7);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer = buffer.substr(4);
  }
  return WideToUtf8(buffer);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(ApiPath(from).c_str(), ApiPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::FILE* CreateUniqueFile(const std::string& prefix, std::string* path) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Up to 100 names are tried. Each of six random bytes picks a letter by byte % 36, so prefix
  // "t-" may become "t-k3z0qa". Only a name already taken (EEXIST) leads to another try.
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[6];
    FillRandomBytes(random, sizeof random);
    std::string name = prefix;
    for (const uint8_t byte : random) name += letters[byte % 36];
    std::FILE* file = _wfopen(ApiPath(name).c_str(), L"wbx");  // x: only a new file
    if (file) {
      *path = name;
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  // The CRT descriptor is mapped to its HANDLE so that FlushFileBuffers can push to disk what
  // fflush handed to the system.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(ApiPath(path).c_str()) != 0; }

void RestrictToOwner(const std::string& path) {
  (void)path;  // files under the user's profile inherit an owner-only access list
}

bool FolderWritable(const std::string& folder) {
  // Windows has no access() that tells: try to make a file there.
  std::string probe;
  // The probe ".write-test-" plus six characters is created, closed and removed; the result of the
  // removal is not checked.
  std::FILE* file = CreateUniqueFile(folder + "\\.write-test-", &probe);
  if (!file) return false;
  std::fclose(file);
  RemoveFile(probe);
  return true;
}

struct TFolderListing::TState {
  std::wstring Folder;  // with a trailing separator
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW Data{};
  bool First = true;  // Data holds the first entry, not yet returned
  std::string Name;   // the last entry's name in UTF-8
  DWORD Attributes = 0;
};

namespace {

TFolderListing::TState* ListFolder(std::wstring folder) {
  // The separator lets child names be appended directly. FindExInfoBasic skips short 8.3 names,
  // and a search that cannot start gives nullptr, which is an invalid listing.
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  auto* state = new TFolderListing::TState;
  state->Folder = std::move(folder);
  state->Find = FindFirstFileExW((state->Folder + L"*").c_str(), FindExInfoBasic, &state->Data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->Find == INVALID_HANDLE_VALUE) {
    delete state;
    return nullptr;
  }
  return state;
}

}  // namespace

TFolderListing::~TFolderListing() {
  if (State_) {
    FindClose(State_->Find);
    delete State_;
  }
}

TFolderListing::TFolderListing(TFolderListing&& other) noexcept : State_(other.State_) {
  other.State_ = nullptr;
}

TFolderListing& TFolderListing::operator=(TFolderListing&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary whose destructor closes it when the block ends, after
    // this object has taken the other's state.
    TFolderListing gone(std::move(*this));
    State_ = other.State_;
    other.State_ = nullptr;
  }
  return *this;
}

TFolderListing TFolderListing::Open(const std::string& path) {
  // A link at the path itself is followed: the listing is of the folder it points to.
  return TFolderListing(ListFolder(ApiPath(path)));
}

TFolderListing TFolderListing::OpenSubfolder(const char* name) const {
  const std::wstring path = State_->Folder + Utf8ToWide(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing entry, a non-folder or any reparse point gives an invalid listing instead of being
  // listed.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return TFolderListing();
  return TFolderListing(ListFolder(path));
}

const char* TFolderListing::Next() {
  // FindFirstFileExW already filled Data with the first entry, so the first call returns it
  // without FindNextFileW; a failed FindNextFileW ends the listing.
  if (!State_->First && !FindNextFileW(State_->Find, &State_->Data)) return nullptr;
  State_->First = false;
  // The name is kept in the state so the returned pointer lasts until the next call.
  State_->Name = WideToUtf8(State_->Data.cFileName);
  State_->Attributes = State_->Data.dwFileAttributes;
  return State_->Name.c_str();
}

TEntryKind TFolderListing::LastKind() const { return KindOfAttributes(State_->Attributes); }

int64_t TFolderListing::FileEntrySize(const char* name, TEntryKind kind) const {
  // For the entry just returned, the find data already holds a regular file's size, so no file is
  // opened.
  if (kind == TEntryKind::RegularFile && State_->Name == name)
    return SizeOf(State_->Data.nFileSizeHigh, State_->Data.nFileSizeLow);
  if (kind != TEntryKind::RegularFile && kind != TEntryKind::Link) return 0;
  // Otherwise the path is opened following links: a link to a file gives the target's size, while
  // a link to a folder or a failed open gives 0.
  const auto status = StatusOfPath(State_->Folder + Utf8ToWide(name), true);
  return status && status->Kind == TEntryKind::RegularFile ? status->Size : 0;
}

}  // namespace talvesso::platform
