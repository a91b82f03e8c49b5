/*
 * Maps a requested path to its canonical form and accepts it only when it is a regular file under
 * one of the shared roots, each canonicalised anew. The roots are swapped and copied under a
 * mutex, so Resolve walks a snapshot.
 */
#include "fileserver/shared_roots.h"

#include "platform/files.h"
#include "store/share_folder_store.h"

namespace talvesso {

using platform::CanonicalPath;

bool IsInsideFolder(const std::string& path, const std::string& root, TPathStyle style) {
  return IsSameOrInsideFolder(path, root, style);
}

void TSharedRoots::Replace(std::vector<std::string> rootsUtf8) {
  std::lock_guard lock(Mutex_);
  Roots_ = std::move(rootsUtf8);
}

std::vector<std::string> TSharedRoots::Roots() const {
  std::lock_guard lock(Mutex_);
  return Roots_;
}

std::optional<std::string> TSharedRoots::Resolve(const std::string& pathUtf8) const {
  // A path that cannot be canonicalised, such as a missing file, is refused here.
  auto canonical = CanonicalPath(pathUtf8);
  if (!canonical) return std::nullopt;
  const auto status = platform::PathStatus(*canonical);
  if (!status || status->Kind != platform::TEntryKind::RegularFile) return std::nullopt;
  // Folders are resolved at every request: a folder or a link inside it may change meanwhile.
  for (const auto& root : Roots()) {
    // A root that no longer resolves is skipped, not treated as an error.
    auto canonicalRoot = CanonicalPath(root);
    if (canonicalRoot && IsInsideFolder(*canonical, *canonicalRoot)) return canonical;
  }
  return std::nullopt;
}

}  // namespace talvesso
