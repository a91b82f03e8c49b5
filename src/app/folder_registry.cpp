/*
 * Keeps the in-memory shared-folder list in step with the database rows. Every accepted Add,
 * Change or Remove writes one row, then reloads the whole list, and every load or clear notifies
 * the change listeners. An entry is trimmed, its name checked for control characters, and its path
 * normalized by CleanPath. The path must also name an existing absolute folder when it changed,
 * and must not conflict with another folder. Find resolves a folder by absolute path first, then
 * by a name only one folder has.
 */
#include "app/folder_registry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/edit_texts.h"
#include "common/trim.h"
#include "store/local_databases.h"

namespace talvesso {

namespace {

bool IsSeparator(char c, TPathStyle style) {
  return c == '/' || (style == TPathStyle::Windows && c == '\\');
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Posix needs a leading slash. Windows takes a drive with a separator ("C:\x") or two leading
// separators ("\\server\share"). Neither "C:x" nor "\x" counts.
bool IsAbsolute(const std::string& path, TPathStyle style) {
  if (style == TPathStyle::Posix) return !path.empty() && path.front() == '/';
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2], style))
    return true;
  return path.size() >= 2 && IsSeparator(path[0], style) && IsSeparator(path[1], style);
}

// Bytes below 0x20 and DEL; UTF-8 bytes (0x80 and up) pass because of the unsigned cast.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool RealFolderExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ec);
}

// Paths compare as the conflict check compares them: without case on Windows.
bool SamePath(const std::string& a, const std::string& b, TPathStyle style) {
  if (style == TPathStyle::Posix) return a == b;
  // Only ASCII A–Z is folded; every other byte must match exactly.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

TFolderRecord RecordOf(const TFolderEntry& entry) {
  TFolderRecord record;
  record.Name = entry.Name;
  record.Path = entry.Path;
  record.Use = entry.InUse ? 1 : 0;
  record.Adult = entry.Adult ? 1 : 0;
  record.Search = entry.Searchable ? 1 : 0;
  return record;
}

}  // namespace

// A null check falls back to the file system, so tests can hand in their own.
TFolderRegistry::TFolderRegistry(TFolderList& folders, TLocalDatabases& databases,
                                 TPathStyle style, TFolderExists folderExists)
    : Folders_(folders),
      Databases_(databases),
      Style_(style),
      FolderExists_(folderExists ? std::move(folderExists) : TFolderExists(RealFolderExists)) {}

void TFolderRegistry::Load() {
  Folders_ = LoadFolderRows(Databases_.DB);
  Changed();
}

void TFolderRegistry::Clear() {
  Folders_.clear();
  Changed();
}

std::string TFolderRegistry::CleanPath(const std::string& path, TPathStyle style) {
  const char separator = style == TPathStyle::Windows ? '\\' : '/';
  std::string prefix;  // what no ".." climbs above: "/", "C:\", "\\server"
  size_t at = 0;
  if (style == TPathStyle::Windows && path.size() >= 2 && IsDriveLetter(path[0]) &&
      path[1] == ':') {
    prefix = path.substr(0, 2);
    at = 2;
    if (at < path.size() && IsSeparator(path[at], style)) prefix += separator;
  } else if (style == TPathStyle::Windows && path.size() >= 2 && IsSeparator(path[0], style) &&
             IsSeparator(path[1], style)) {
    prefix = std::string(2, separator);
  } else if (!path.empty() && IsSeparator(path[0], style)) {
    prefix = std::string(1, separator);
  }
  // Rooted means the prefix ends with a separator. A bare "C:" is not rooted, so a leading ".."
  // survives there.
  const bool rooted = !prefix.empty() && IsSeparator(prefix.back(), style);

  std::vector<std::string> parts;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    const std::string part = path.substr(at, end - at);
    // "/../x" becomes "/x" because a rooted path drops the climb. "../a/.." becomes "..": the
    // first ".." is kept, "a" is pushed, and the second ".." pops it.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // This skips the separator; doubled separators produce empty parts, which are dropped.
    at = end + 1;
  }
  std::string clean = prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) clean += separator;
    clean += parts[i];
  }
  // A path that cancels out, such as "a/..", gives "." rather than an empty string.
  if (clean.empty()) return std::string(1, '.');
  return clean;
}

TEditResult TFolderRegistry::CheckFolder(const std::string& path) const {
  // Only a folder of the file system can be shared.
  if (!IsAbsolute(path, Style_) || !FolderExists_(path))
    return TEditResult::Refused(edit_text::kUnusableFolder, "path");
  return {};
}

// Rewrites entry in place, so the caller writes the trimmed, cleaned values. The checks run in
// order and the first refusal wins. pno names the folder left out of the conflict check (0 for a
// new one); any result but -1 from FindPathConflict refuses.
TEditResult TFolderRegistry::CheckEntry(int32_t pno, TFolderEntry& entry,
                                        const std::string& oldPath) const {
  entry.Name = TrimBlanks(entry.Name);
  entry.Path = TrimBlanks(entry.Path);
  if (entry.Path.empty()) return TEditResult::Refused(edit_text::kFolderRequired, "path");
  if (entry.Name.empty()) return TEditResult::Refused(edit_text::kShareNameRequired, "name");
  // One line of text: the catalogue writes one folder a line.
  if (HasControlCharacter(entry.Name))
    return TEditResult::Refused(edit_text::kBadCharacters, "name");
  entry.Path = CleanPath(entry.Path, Style_);
  // A folder kept as it was need not exist right now (a disk not yet mounted).
  if (entry.Path != oldPath) {
    TEditResult usable = CheckFolder(entry.Path);
    if (!usable.Ok) return usable;
  }
  if (FindPathConflict(Folders_, pno, entry.Path, Style_) != -1)
    return TEditResult::Refused(edit_text::kFolderExists, "path");
  return {};
}

TEditResult TFolderRegistry::Add(const TFolderEntry& entry) {
  TFolderEntry checked = entry;
  TEditResult result = CheckEntry(0, checked, {});
  if (!result.Ok) return result;
  InsertFolderRow(Databases_.DB, RecordOf(checked));
  ReloadAfterChange();
  return TEditResult::Accepted(edit_text::kAppliedLater);
}

TEditResult TFolderRegistry::Change(int32_t pno, const TFolderEntry& entry) {
  const auto live = std::find_if(Folders_.begin(), Folders_.end(),
                                 [pno](const TFolderRecord& f) { return f.PNo == pno; });
  // An unknown number is refused before the entry is looked at.
  if (live == Folders_.end()) return TEditResult::Refused(edit_text::kFolderNotFound);
  TFolderEntry checked = entry;
  TEditResult result = CheckEntry(pno, checked, live->Path);
  if (!result.Ok) return result;
  TFolderRecord record = RecordOf(checked);
  record.PNo = pno;
  // The size as it stands now: a folder update may have measured it since the list was read.
  record.Size = live->Size;
  UpdateFolderRow(Databases_.DB, record);
  ReloadAfterChange();
  return TEditResult::Accepted(edit_text::kAppliedLater);
}

TEditResult TFolderRegistry::Remove(int32_t pno) {
  const bool listed = std::any_of(Folders_.begin(), Folders_.end(),
                                  [pno](const TFolderRecord& f) { return f.PNo == pno; });
  if (!listed) return TEditResult::Refused(edit_text::kFolderNotFound);
  DeleteFolderRow(Databases_.DB, pno);
  ReloadAfterChange();
  return TEditResult::Accepted(edit_text::kAppliedLater);
}

// An absolute text is cleaned and matched against each cleaned stored path; without a match it
// falls through to names. Names compare exactly, and only the wanted text is trimmed. Two folders
// named "Music" give the ambiguity refusal, none gives not-found; refusal is written only when it
// is non-null.
int32_t TFolderRegistry::Find(const std::string& nameOrPath, TEditResult* refusal) const {
  const std::string wanted = TrimBlanks(nameOrPath);
  if (!wanted.empty() && IsAbsolute(wanted, Style_)) {
    const std::string clean = CleanPath(wanted, Style_);
    for (const TFolderRecord& f : Folders_) {
      if (SamePath(CleanPath(f.Path, Style_), clean, Style_))
        return f.PNo;
    }
  }
  int32_t found = -1;
  int matches = 0;
  for (const TFolderRecord& f : Folders_) {
    if (f.Name == wanted) {
      found = f.PNo;
      ++matches;
    }
  }
  if (matches == 1) return found;
  if (refusal)
    *refusal = TEditResult::Refused(matches == 0 ? edit_text::kFolderNotFound
                                                 : edit_text::kFolderNameAmbiguous);
  return -1;
}

bool TFolderRegistry::Entry(int32_t pno, TFolderEntry& entry) const {
  for (const TFolderRecord& f : Folders_) {
    if (f.PNo != pno) continue;
    // Stored flags count as true when nonzero.
    entry = {f.Name, f.Path, f.Use != 0, f.Adult != 0, f.Search != 0};
    return true;
  }
  return false;
}

// Re-reads every row, so the list holds the rows as the database stores them, and Load notifies
// the listeners.
void TFolderRegistry::ReloadAfterChange() { Load(); }

void TFolderRegistry::Changed() {
  // Listeners run at once, in the order they were added.
  for (const auto& listener : Listeners_) listener();
}

}  // namespace talvesso
