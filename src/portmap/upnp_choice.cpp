#include "portmap/upnp_choice.h"

#include <cstdlib>
#include <fstream>

namespace talvesso {

namespace {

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

bool ReadUpnpAllowed(const std::string& registryFile) {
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
    if (!general || eq == std::string::npos || Trim(line.substr(0, eq)) != kUpnpValueName)
      continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value != "0";
  }
  return true;
}

}  // namespace talvesso
