// The per-user registry values beside the settings row ("upnp", "upload_limit", "web_port"):
// read and written by name, as text. The desktop program keeps them through Qt's settings
// (the Windows registry there); the agent and the command line read and write the same INI
// file that Qt writes on the other systems.
#pragma once

#include <optional>
#include <string>

namespace talvesso {

class TRegistryValues {
 public:
  virtual ~TRegistryValues() = default;
  // The value, or nothing when it is not set.
  virtual std::optional<std::string> Read(const std::string& name) const = 0;
  // false when the value could not be stored.
  virtual bool Write(const std::string& name, const std::string& value) = 0;
};

// The values at a registry location of the platform (RegistryFilePath): on Linux the [General]
// section of the INI file Qt's native settings write ("<config folder>/talvesso.conf"; a write
// keeps every other line and replaces the file whole), on Windows HKCU\software\talvesso.
class TIniRegistryValues : public TRegistryValues {
 public:
  explicit TIniRegistryValues(std::string file) : File_(std::move(file)) {}
  std::optional<std::string> Read(const std::string& name) const override;
  bool Write(const std::string& name, const std::string& value) override;
  const std::string& File() const { return File_; }

 private:
  std::string File_;
};

}  // namespace talvesso
