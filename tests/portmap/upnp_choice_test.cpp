// The member's "upnp" choice as the Qt program leaves it in its INI file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "portmap/upnp_choice.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

TEST(UpnpChoice, OnlyZeroInTheGeneralSectionTurnsItOff) {
  struct TCase {
    const char* Content;
    bool Allowed;
  };
  const TCase cases[] = {
      {nullptr, true},  // no file yet: first start
      {"[General]\ndir=/opt/talvesso/\n", true},
      {"[General]\ndir=/opt/talvesso/\nupnp=0\n", false},
      {"[General]\r\nupnp = 0\r\n", false},
      {"[General]\nupnp=\"0\"\n", false},
      {"[General]\nupnp=1\n", true},
      {"[General]\nupnp=yes\n", true},
      {"[Other]\nupnp=0\n[General]\nserver_ver=170\n", true},
      {"[General]\nupnp_old=0\n", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Content ? c.Content : "(no file)");
    test::TTempDir dir;
    const std::string path = (dir.Path() / "talvesso.conf").string();
    if (c.Content) dir.WriteFile("talvesso.conf", c.Content);
    EXPECT_EQ(ReadUpnpAllowed(path), c.Allowed);
  }
}

TEST(UpnpChoice, TheFileLivesInTheUsersConfigFolder) {
  const char* old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(RegistryFilePath("talvesso"), "/tmp/cfg/talvesso.conf");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
  EXPECT_EQ(RegistryFilePath("talvesso"), std::string(getenv("HOME")) + "/.config/talvesso.conf");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace talvesso
