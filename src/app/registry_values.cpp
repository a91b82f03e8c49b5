#include "app/registry_values.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace talvesso {

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The name of a "name=value" line, or empty for anything else.
std::string KeyOf(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed[0] == '[') return {};
  const size_t eq = trimmed.find('=');
  return eq == std::string::npos ? std::string() : Trim(trimmed.substr(0, eq));
}

bool IsSection(const std::string& line) {
  const std::string trimmed = Trim(line);
  return !trimmed.empty() && trimmed.front() == '[';
}

}  // namespace

std::optional<std::string> TIniRegistryValues::Read(const std::string& name) const {
  // Values written without a group land in [General]; the same name elsewhere is not ours.
  bool general = false;
  for (const std::string& line : ReadLines(File_)) {
    if (IsSection(line)) {
      general = Trim(line) == "[General]";
      continue;
    }
    if (!general || KeyOf(line) != name) continue;
    const std::string trimmed = Trim(line);
    std::string value = Trim(trimmed.substr(trimmed.find('=') + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

bool TIniRegistryValues::Write(const std::string& name, const std::string& value) {
  std::vector<std::string> lines = ReadLines(File_);
  const std::string entry = name + "=" + value;
  bool general = false;
  bool written = false;
  size_t generalEnd = std::string::npos;  // where a new name goes inside [General]
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (IsSection(lines[i])) {
      if (general) break;
      general = Trim(lines[i]) == "[General]";
      if (general) generalEnd = i + 1;
      continue;
    }
    if (!general) continue;
    if (KeyOf(lines[i]) == name) {
      lines[i] = entry;
      written = true;
    } else if (!Trim(lines[i]).empty()) {
      generalEnd = i + 1;
    }
  }
  if (!written) {
    if (generalEnd == std::string::npos) {
      // Qt writes [General] first; a file without it gets it at the top.
      lines.insert(lines.begin(), {"[General]", entry, ""});
      if (lines.size() == 3) lines.pop_back();
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(generalEnd), entry);
    }
  }

  std::error_code ec;
  const std::filesystem::path target(File_);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string temporary = File_ + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace talvesso
