/*
 * Reads the member's UPnP and upload settings from the platform registry. Each value falls back to
 * its default when it is missing or unusable.
 */
#include "portmap/upnp_choice.h"

#include <charconv>

#include "platform/registry.h"

namespace talvesso {

namespace {

constexpr const char* kLimitName = "upload_limit";
constexpr const char* kTargetName = "upload_target_ms";

}  // namespace

std::string RegistryFilePath(const std::string& key) { return platform::RegistryLocation(key); }

std::optional<std::string> ReadRegistryValue(const std::string& registryFile,
                                             const std::string& name) {
  return platform::ReadRegistryString(registryFile, name);
}

bool ReadUpnpAllowed(const std::string& registryFile) {
  return SwitchOnUnlessOff(ReadRegistryValue(registryFile, kUpnpValueName));
}

TUploadChoice ReadUploadChoice(const std::string& registryFile) {
  TUploadChoice choice;
  // A whole number within [low, high], or nothing.
  auto number = [&](const char* name, int64_t low, int64_t high) -> std::optional<int64_t> {
    const auto text = ReadRegistryValue(registryFile, name);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    // from_chars accepts a leading minus but no plus sign or spaces. For "250kB" it stops at 'k',
    // so end falls short of the text and the value is dropped.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || value < low || value > high)
      return std::nullopt;
    return value;
  };
  // Up to 10 GB/s: beyond any line, and far from overflowing as bytes per second.
  if (auto limit = number(kLimitName, 0, 10'000'000)) choice.LimitKBps = *limit;
  // Any text other than "0", "false" included, keeps the automatic mode on.
  choice.Automatic = SwitchOnUnlessOff(ReadRegistryValue(registryFile, kUploadAutoValueName));
  // For example "0" or "1500" fall outside [1, 1000] and leave the 8 ms default.
  if (auto target = number(kTargetName, 1, 1000)) choice.TargetDelayMs = *target;
  return choice;
}

}  // namespace talvesso
