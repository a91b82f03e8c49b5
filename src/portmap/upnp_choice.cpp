#include "portmap/upnp_choice.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace talvesso {

namespace {

constexpr const char* kLimitName = "upload_limit";
constexpr const char* kAutoName = "upload_auto";
constexpr const char* kTargetName = "upload_target_ms";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string RegistryFilePath(const std::string& key) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && *config) {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.config";
  }
  return folder + "/" + key + ".conf";
}

std::optional<std::string> ReadRegistryValue(const std::string& registryFile,
                                             const std::string& name) {
  std::ifstream file(registryFile);
  std::string line;
  // Values written without a group land in [General]; the same name elsewhere is not ours.
  bool general = false;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      general = line == "[General]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!general || eq == std::string::npos || Trim(line.substr(0, eq)) != name) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

bool ReadUpnpAllowed(const std::string& registryFile) {
  return ReadRegistryValue(registryFile, kUpnpValueName) != "0";
}

TUploadChoice ReadUploadChoice(const std::string& registryFile) {
  TUploadChoice choice;
  // A whole number within [low, high], or nothing.
  auto number = [&](const char* name, int64_t low, int64_t high) -> std::optional<int64_t> {
    const auto text = ReadRegistryValue(registryFile, name);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < low || value > high)
      return std::nullopt;
    return value;
  };
  // Up to 10 GB/s: beyond any line, and far from overflowing as bytes per second.
  if (auto limit = number(kLimitName, 0, 10'000'000)) choice.LimitKBps = *limit;
  choice.Automatic = ReadRegistryValue(registryFile, kAutoName) == "1";
  if (auto target = number(kTargetName, 1, 1000)) choice.TargetDelayMs = *target;
  return choice;
}

}  // namespace talvesso
