#include "agent/cli/settings_rules.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "agent/cli/registry_file.h"
#include "common/trim.h"
#include "portmap/upnp_choice.h"
#include "store/share_folder_store.h"

namespace talvesso {

namespace {

// A whole decimal number within [low, high], or nothing.
std::optional<long> ParseNumber(const std::string& text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
    return std::nullopt;
  return value;
}

TControlResult Refused(std::string message) { return {false, std::move(message)}; }

// The settings dialog's connection box before anything is stored.
constexpr int kFirstMaxConnections = 50;

}  // namespace

const std::vector<std::string>& SettingKeys() {
  static const std::vector<std::string> keys{"name",     "port", "max-connections",
                                             "auto-login", "auto-share", "upnp",
                                             "upload-limit", "web-port"};
  return keys;
}

std::map<std::string, std::string> SettingValues(const TServerConfig& config,
                                                 const TSettingPlace& place) {
  auto registry = [&](const char* name, const std::string& fallback) {
    return ReadRegistryValue(place.RegistryFile, name).value_or(fallback);
  };
  return {
      {"name", config.Name},
      {"port", std::to_string(config.Port)},
      {"max-connections", std::to_string(config.MaxConn)},
      {"auto-login", config.AutoLogin == 1 ? "1" : "0"},
      {"auto-share", config.AutoShare == 1 ? "1" : "0"},
      {"upnp", ReadUpnpAllowed(place.RegistryFile) ? "1" : "0"},
      {"upload-limit", registry(kUploadLimitValueName, "0")},
      {"web-port", registry(kWebPortValueName, std::to_string(kDefaultWebPort))},
  };
}

TControlResult ApplySetting(TServerConfig& config, const TSettingPlace& place,
                            const std::string& key, const std::string& rawValue) {
  const std::string value = TrimBlanks(rawValue);
  auto writeRegistry = [&](const char* name, const std::string& text) -> TControlResult {
    if (!WriteRegistryValue(place.RegistryFile, name, text))
      return Refused("cannot write " + place.RegistryFile);
    return {};
  };
  auto onOff = [&](auto&& store) -> TControlResult {
    if (value != "0" && value != "1") return Refused(key + " takes 0 or 1");
    return store(value == "1");
  };
  if (key == "name") {
    if (value.empty()) return Refused(kNameRequired);
    TControlResult result;
    if (TrimBlanks(config.Name).empty()) {
      // A first naming is the settings dialog's first acceptance: every switch on, the
      // connection limit at the box's value, and a port chosen when none is set.
      config.AutoPort = config.AutoLogin = config.AutoShare = 1;
      if (config.MaxConn < 1) config.MaxConn = kFirstMaxConnections;
      if (config.Port < 1 && place.CheckPort) {
        std::string error;
        const int bound = place.CheckPort(0, &error);
        if (bound > 0) {
          config.Port = bound;
          result.Message =
              std::string(kPortAutoSetPrefix) + std::to_string(bound) + kPortAutoSetSuffix;
        }
      }
    }
    config.Name = value;
    return result;
  }
  if (key == "port") {
    const auto port = ParseNumber(value, 0, 99999);  // the dialog's box takes five digits
    if (!port) return Refused(kPortUnusable);
    int wanted = static_cast<int>(*port);
    if (wanted < 1) wanted = 0;
    TControlResult result;
    if (place.CheckPort && wanted != config.Port) {
      std::string error;
      const int bound = place.CheckPort(wanted, &error);
      if (bound < 0) return Refused(error.empty() ? kPortUnusable : error);
      if (bound != wanted) {
        result.Message = std::string(kPortAutoSetPrefix) + std::to_string(bound) +
                         kPortAutoSetSuffix;
        wanted = bound;
      }
    } else if (wanted > 65535) {
      return Refused(kPortUnusable);
    }
    config.Port = wanted;
    return result;
  }
  if (key == "max-connections") {
    const auto count = ParseNumber(value, 1, 50);  // the dialog's spin box
    if (!count) return Refused("max-connections takes 1 to 50");
    config.MaxConn = static_cast<int32_t>(*count);
    return {};
  }
  if (key == "auto-login")
    return onOff([&](bool on) { config.AutoLogin = on ? 1 : 0; return TControlResult{}; });
  if (key == "auto-share")
    return onOff([&](bool on) { config.AutoShare = on ? 1 : 0; return TControlResult{}; });
  if (key == "upnp")
    return onOff([&](bool on) { return writeRegistry(kUpnpValueName, on ? "1" : "0"); });
  if (key == "upload-limit") {
    // KiB/s; 0 is no limit.
    const auto limit = ParseNumber(value, 0, 4'000'000);
    if (!limit) return Refused("upload-limit takes KiB/s from 0 (none) to 4000000");
    return writeRegistry(kUploadLimitValueName, std::to_string(*limit));
  }
  if (key == "web-port") {
    const auto port = ParseNumber(value, 1, 65535);
    if (!port) return Refused(kPortUnusable);
    return writeRegistry(kWebPortValueName, std::to_string(*port));
  }
  return Refused("unknown key " + key + " (keys: name, port, max-connections, auto-login, "
                 "auto-share, upnp, upload-limit, web-port)");
}

TControlResult CheckFolder(const TFolderList& folders, int32_t excludePNo,
                           TShareFolderNodeData& folder) {
  folder.Name = TrimBlanks(folder.Name);
  folder.Path = TrimBlanks(folder.Path);
  if (folder.Path.empty()) return Refused(kFolderRequired);
  if (folder.Name.empty()) return Refused(kShareNameRequired);
  const std::filesystem::path path(folder.Path);
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_directory(path, ec))
    return Refused(kUnusableFolder);
  std::string cleaned = path.lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  folder.Path = cleaned;
  if (FindPathConflict(folders, excludePNo, folder.Path) != -1) return Refused(kFolderExists);
  // Names pick the row on the command line: one row per name.
  for (const TShareFolderNodeData& row : folders) {
    if (row.PNo != excludePNo && row.Name == folder.Name)
      return Refused("a folder named " + folder.Name + " is registered already");
  }
  return {};
}

const TShareFolderNodeData* FindFolderByName(const TFolderList& folders,
                                             const std::string& name) {
  for (const TShareFolderNodeData& row : folders) {
    if (row.Name == name) return &row;
  }
  return nullptr;
}

TControlFolder ToControlFolder(const TShareFolderNodeData& row) {
  return {.Name = row.Name,
          .Path = row.Path,
          .InUse = row.Use == 1,
          .Adult = row.Adult != 0,
          .Searchable = row.Search != 0,
          .Bytes = row.Size};
}

}  // namespace talvesso
