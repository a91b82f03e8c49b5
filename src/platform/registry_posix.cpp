/*
 * Keeps named string values for each key in one text file under the user's config folder, read and
 * changed through the Ini helpers. A write reads the whole file, changes the one value and puts
 * the new text in place by rename.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace talvesso::platform {

namespace {

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads the whole file as raw bytes. A missing or unreadable file gives nullopt, which the
  // writer treats as empty text.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string RegistryLocation(const std::string& key) {
  return UserConfigFolder() + "/" + key + ".conf";
}

bool RegistryExists(const std::string& location) { return PathStatus(location).has_value(); }

std::optional<std::string> ReadRegistryString(const std::string& location, const std::string& name) {
  const auto text = ReadText(location);
  if (!text) return std::nullopt;
  return IniGeneralValue(*text, name);
}

bool WriteRegistryString(const std::string& location, const std::string& name,
                         const std::string& value, std::string* error) {
  const std::string text = IniWithGeneralValue(ReadText(location).value_or(""), name, value);
  std::error_code ignored;
  // Errors are ignored here. If the folder cannot be made, creating the temporary file fails and
  // the write reports that instead.
  std::filesystem::create_directories(std::filesystem::path(location).parent_path(), ignored);
  // A new file replaces the old in one step: a reader never sees half of it.
  const std::string temporary = location + ".tmp";
  TFile file = TFile::CreateForWriting(temporary);
  bool ok = file.Valid() && file.WriteAll(text);
  ok = file.Close() && ok;
  if (ok) ok = RenameReplacing(temporary, location);
  if (!ok) {
    RemoveFile(temporary);
    if (error) *error = location;
  }
  return ok;
}

}  // namespace talvesso::platform
