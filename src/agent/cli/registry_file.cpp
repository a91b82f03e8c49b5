/*
 * Reads and rewrites single name=value lines in an INI file's [General] section, holding the whole
 * file as lines so every other line stays. Reading takes the first match. Writing replaces the
 * first match in place or inserts the entry, then writes a temporary file beside the target and
 * renames it over.
 */
#include "agent/cli/registry_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/trim.h"

namespace talvesso {

namespace {

// Strips one pair of surrounding double quotes, so "a b" in quotes becomes a b, while a lone quote
// character stays.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// A missing file reads as no lines and gives nothing. Headers, keys and values are compared after
// trimming, and lines starting with ';' or '#' are skipped.
std::optional<std::string> ReadRegistryValue(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  bool general = false;
  while (std::getline(in, line)) {
    line = TrimBlanks(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      general = line == "[General]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!general || eq == std::string::npos || TrimBlanks(line.substr(0, eq)) != name) continue;
    return Unquote(TrimBlanks(line.substr(eq + 1)));
  }
  return std::nullopt;
}

bool WriteRegistryValue(const std::string& file, const std::string& name,
                        const std::string& value) {
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  // The value is written as given, without quotes.
  const std::string entry = name + "=" + value;
  // Replace the value in [General], or add it at the section's end (the section first when
  // the file has none).
  bool general = false;
  bool done = false;
  // Becomes the index of the first section header after [General], or stays npos when [General]
  // runs to the end.
  size_t generalEnd = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string line = TrimBlanks(lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (general) generalEnd = i;
      general = line == "[General]";
      if (general) generalEnd = std::string::npos;
      continue;
    }
    const size_t eq = line.find('=');
    if (general && eq != std::string::npos && TrimBlanks(line.substr(0, eq)) == name) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    bool hasGeneral = false;
    for (const std::string& line : lines) hasGeneral = hasGeneral || TrimBlanks(line) == "[General]";
    if (!hasGeneral) {
      lines.insert(lines.begin(), {"[General]", entry, ""});
    } else if (generalEnd == std::string::npos) {
      // [General] runs to the end of the file; keep a trailing blank line after the value.
      size_t at = lines.size();
      while (at > 0 && TrimBlanks(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<long>(at), entry);
    } else {
      // Steps back over blank lines before the next header. For [General], a=1, a blank line,
      // [Other], the entry goes in at index 2, after a=1, and the blank line stays before [Other].
      size_t at = generalEnd;
      while (at > 0 && TrimBlanks(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<long>(at), entry);
    }
  }
  std::error_code ec;
  const std::filesystem::path path(file);
  // If the folder cannot be made, the temporary file's write fails and false comes back from the
  // flush check.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Written beside and renamed, so a reader never sees half a file.
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out.flush()) return false;
  }
  std::filesystem::rename(temporary, file, ec);
  return !ec;
}

}  // namespace talvesso
