/*
 * Reads and writes ShareFolder rows through prepared statements, and decides whether a path
 * overlaps a registered folder. Each row function prepares its own statement, binds named
 * parameters and steps it. Failures stay on the statement and the connection and are not returned.
 * Path checks split both paths into components under one TPathStyle and test whether the
 * registered folder's components are a prefix of the candidate's.
 */
#include "store/share_folder_store.h"

#include <string_view>
#include <vector>

namespace talvesso {

namespace {

constexpr const char* kSelectFolders = "Select * From ShareFolder";
constexpr const char* kInsertFolder =
    "Insert Into ShareFolder(Use,Name,Path,Size,Adult,Search) "
    "Values(:Use,:Name,:Path,:Size,:Adult,:Search)";
constexpr const char* kUpdateFolder =
    "Update ShareFolder Set Use=:Use,Name=:Name,Path=:Path,Size=:Size,Adult=:Adult,"
    "Search=:Search Where PNo=:PNo";
constexpr const char* kDeleteFolder = "Delete From ShareFolder Where PNo=:PNo";

// Binds the six columns that insert and update share; only UpdateFolderRow binds PNo, because the
// insert names no PNo.
void BindFolderFields(TSqliteStatement& statement, const TFolderRecord& record) {
  statement.BindInt("Use", record.Use);
  statement.BindText("Name", record.Name);
  statement.BindText("Path", record.Path);
  statement.BindInt64("Size", record.Size);
  statement.BindInt("Adult", record.Adult);
  statement.BindInt("Search", record.Search);
}

bool IsSeparator(char c, TPathStyle style) {
  return c == '/' || (style == TPathStyle::Windows && c == '\\');
}

// The components of `path`. A path that starts at the root begins with an empty component,
// so "/srv" and "srv" differ; repeated and trailing separators add nothing.
std::vector<std::string_view> SplitPath(std::string_view path, TPathStyle style) {
  std::vector<std::string_view> parts;
  // A leading separator yields an empty first component, so a rooted path only matches rooted
  // folders; for example "/srv//a/" gives {"", "srv", "a"}.
  if (!path.empty() && IsSeparator(path.front(), style)) parts.emplace_back();
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    // Steps past the separator; once end reaches the size, start passes it and the loop ends.
    start = end + 1;
  }
  return parts;
}

// Folds only ASCII A-Z. UTF-8 sequence bytes are never in that range, so they pass unchanged and
// non-ASCII letters compare exactly.
char FoldAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Folding keeps one byte for one byte, so different lengths can never match.
bool SameComponent(std::string_view a, std::string_view b, TPathStyle style) {
  if (a.size() != b.size()) return false;
  if (style == TPathStyle::Posix) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
  return true;
}

// true when `path` is `folder` or lies inside it.
bool IsSameOrInside(const std::vector<std::string_view>& folder,
                    const std::vector<std::string_view>& path, TPathStyle style) {
  // A folder with more components than the path cannot contain it, which is why a parent of a
  // registered folder never conflicts. A root "/" splits to {""}, which is a prefix of every
  // rooted path.
  if (folder.size() > path.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (!SameComponent(folder[i], path[i], style)) return false;
  return true;
}

}  // namespace

TFolderList LoadFolderRows(TSqliteDb& db) {
  TFolderList rows;
  TSqliteStatement select(db, kSelectFolders);
  while (select.Step()) {
    TFolderRecord record;
    // No is the 1-based position in read order, not a stored column, and it is recomputed on every
    // load.
    record.No = static_cast<int32_t>(rows.size()) + 1;
    record.PNo = select.Int("PNo");
    record.Use = select.Int("Use");
    record.Name = select.Text("Name");
    record.Path = select.Text("Path");
    record.Size = select.Int64("Size");
    record.Adult = select.Int("Adult");
    record.Search = select.Int("Search");
    rows.push_back(std::move(record));
  }
  return rows;
}

void InsertFolderRow(TSqliteDb& db, const TFolderRecord& record) {
  TSqliteStatement insert(db, kInsertFolder);
  BindFolderFields(insert, record);
  // One Step runs the write. Its result is not checked.
  insert.Step();
}

void UpdateFolderRow(TSqliteDb& db, const TFolderRecord& record) {
  TSqliteStatement update(db, kUpdateFolder);
  BindFolderFields(update, record);
  update.BindInt("PNo", record.PNo);
  update.Step();
}

void DeleteFolderRow(TSqliteDb& db, int32_t pno) {
  TSqliteStatement remove(db, kDeleteFolder);
  remove.BindInt("PNo", pno);
  remove.Step();
}

int32_t FindPathConflict(const TFolderList& folders, int32_t excludePNo, const std::string& path) {
  return FindPathConflict(folders, excludePNo, path, kNativePathStyle);
}

int32_t FindPathConflict(const TFolderList& folders, int32_t excludePNo, const std::string& path,
                         TPathStyle style) {
  const auto wanted = SplitPath(path, style);
  for (const auto& folder : folders) {
    // excludePNo lets a folder being edited be checked against the others without matching itself.
    // An empty Path splits to no components, which would be a prefix of every path.
    if (folder.PNo == excludePNo || folder.Path.empty()) continue;
    // The first match in list order is returned, so among several overlapping folders the earliest
    // listed PNo wins.
    if (IsSameOrInside(SplitPath(folder.Path, style), wanted, style)) return folder.PNo;
  }
  return -1;
}

bool IsSameOrInsideFolder(const std::string& path, const std::string& folder, TPathStyle style) {
  // Same guard as FindPathConflict: an empty folder splits to no components and would otherwise
  // hold every path.
  if (folder.empty()) return false;
  return IsSameOrInside(SplitPath(folder, style), SplitPath(path, style), style);
}

}  // namespace talvesso
