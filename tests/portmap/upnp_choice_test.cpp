// The member's "upnp" choice as the Qt program leaves it in its INI file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "portmap/upnp_choice.h"
#include "support/temp_dir.h"

namespace talvesso {
namespace {

// Each case writes the given text as the INI file, or no file at all when Content is null, and
// checks ReadUpnpAllowed. Only a upnp key in the General section whose value is 0 turns it off,
// whether or not there are spaces around the equals sign, CRLF line ends or double quotes. The
// same key in another section, a longer key such as upnp_old, or any other value such as yes
// leaves it allowed.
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
    // Each case gets a fresh temporary folder, so no file left by an earlier case is read.
    test::TTempDir dir;
    const std::string path = (dir.Path() / "talvesso.conf").string();
    if (c.Content) dir.WriteFile("talvesso.conf", c.Content);
    EXPECT_EQ(ReadUpnpAllowed(path), c.Allowed);
  }
}

// The defaults are a limit of 0, automatic on and an 8 ms target. A value that is empty, not a
// whole number, negative, too large for int64 or out of range falls back for its own field only.
// The 600 KBps limit in another section is not read at all.
TEST(UploadChoice, ValuesBesideUpnpWithTheirDefaults) {
  struct TCase {
    const char* Content;
    int64_t LimitKBps;
    bool Automatic;
    int64_t TargetDelayMs;
  };
  const TCase cases[] = {
      {nullptr, 0, true, 8},  // no file: no limit, automatic, 8 ms
      {"[General]\nupnp=0\n", 0, true, 8},
      {"[General]\nupnp=1\nupload_limit=600\nupload_auto=1\nupload_target_ms=20\n", 600, true,
       20},
      {"[General]\r\nupload_limit = \"1250\"\r\nupload_auto=0\r\n", 1250, false, 8},
      // Not a whole number, negative or beyond any line: the default.
      {"[General]\nupload_limit=12.5\nupload_target_ms=0\n", 0, true, 8},
      {"[General]\nupload_limit=-5\nupload_target_ms=5000\n", 0, true, 8},
      {"[General]\nupload_limit=99999999999999999999\n", 0, true, 8},
      {"[General]\nupload_limit=\nupload_auto=\n", 0, true, 8},
      {"[General]\nupload_auto=yes\n", 0, true, 8},
      {"[Other]\nupload_limit=600\nupload_auto=0\n", 0, true, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Content ? c.Content : "(no file)");
    test::TTempDir dir;
    const std::string path = (dir.Path() / "talvesso.conf").string();
    if (c.Content) dir.WriteFile("talvesso.conf", c.Content);
    // All three fields come from one read of the file.
    const TUploadChoice choice = ReadUploadChoice(path);
    EXPECT_EQ(choice.LimitKBps, c.LimitKBps);
    EXPECT_EQ(choice.Automatic, c.Automatic);
    EXPECT_EQ(choice.TargetDelayMs, c.TargetDelayMs);
  }
}

// RegistryFilePath uses XDG_CONFIG_HOME when it is set, and otherwise HOME followed by .config.
TEST(UpnpChoice, TheFileLivesInTheUsersConfigFolder) {
  const char* old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(RegistryFilePath("talvesso"), "/tmp/cfg/talvesso.conf");
  unsetenv("XDG_CONFIG_HOME");
  // HOME is set to its own value, or to /root when it is unset, so the expected path below has a
  // home folder to build from.
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
  EXPECT_EQ(RegistryFilePath("talvesso"), std::string(getenv("HOME")) + "/.config/talvesso.conf");
  // The old value is put back only when it existed; otherwise the earlier unsetenv leaves the
  // variable unset, as it was.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace talvesso
