// The registry values on Linux: the INI file the Qt desktop program's settings read and write.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace talvesso::platform {
namespace {

// Written by QSettings(NativeFormat, UserScope, "talvesso") with the values of kValues.
const char* const kWrittenByQt =
    "[General]\n"
    "at=@@home\n"
    "ctl=x\\ty\\nz\\x1\\x37\n"
    "dir=/home/\xED\x95\x9C \xEA\xB8\x80/tal vesso/\n"
    "empty=\n"
    "quote=\" a\\\"b\\\\c;d,e=f \"\n"
    "server_ver=170\n"
    "upnp=0\n";

struct TValue {
  const char* Name;
  std::string Value;
};
const TValue kValues[] = {
    {"at", "@home"},
    {"ctl", std::string("x\ty\nz\x01") + "7"},
    {"dir", "/home/\xED\x95\x9C \xEA\xB8\x80/tal vesso/"},
    {"empty", ""},
    {"quote", " a\"b\\c;d,e=f "},
    {"server_ver", "170"},
    {"upnp", "0"},
};

TEST(RegistryIni, ReadsWhatQtWrote) {
  for (const auto& v : kValues) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(IniGeneralValue(kWrittenByQt, v.Name), v.Value);
  }
  EXPECT_EQ(IniGeneralValue(kWrittenByQt, "missing"), std::nullopt);
}

TEST(RegistryIni, WritesWhatQtWrites) {
  std::string text;
  for (const auto& v : kValues) text = IniWithGeneralValue(text, v.Name, v.Value);
  EXPECT_EQ(text, kWrittenByQt);
}

TEST(RegistryIni, ReplacesOneValueAndKeepsTheRest) {
  const std::string before =
      "[General]\ndir=/opt/talvesso/\nupnp=1\n\n[Window]\nupnp=keep\ngeometry=@ByteArray(x)\n";
  const std::string after = IniWithGeneralValue(before, "upnp", "0");
  EXPECT_EQ(after,
            "[General]\ndir=/opt/talvesso/\nupnp=0\n\n[Window]\nupnp=keep\ngeometry=@ByteArray(x)\n");
  // A new value joins the end of [General], before the next section.
  EXPECT_EQ(IniWithGeneralValue(before, "server_ver", "171"),
            "[General]\ndir=/opt/talvesso/\nupnp=1\nserver_ver=171\n\n[Window]\nupnp=keep\n"
            "geometry=@ByteArray(x)\n");
  // A file without [General] gets it first.
  EXPECT_EQ(IniWithGeneralValue("[Window]\nx=1\n", "dir", "/a/"),
            "[General]\ndir=/a/\n\n[Window]\nx=1\n");
  // A value of the same name in another section is not ours.
  EXPECT_EQ(IniGeneralValue("[Other]\nupnp=0\n[General]\nserver_ver=170\n", "upnp"), std::nullopt);
  EXPECT_EQ(IniGeneralValue("[General]\r\nupnp = 0\r\n", "upnp"), "0");
}

TEST(Registry, StoresValuesInTheFileAndReadsThemBack) {
  test::TTempDir dir;
  const std::string location = (dir.Path() / "cfg" / "talvesso.conf").string();
  EXPECT_FALSE(RegistryExists(location));
  EXPECT_EQ(ReadRegistryString(location, "dir"), std::nullopt);
  ASSERT_TRUE(WriteRegistryString(location, "dir", "/home/a b/"));
  ASSERT_TRUE(WriteRegistryString(location, "server_ver", "170"));
  ASSERT_TRUE(WriteRegistryString(location, "dir", "/home/c/"));
  EXPECT_TRUE(RegistryExists(location));
  EXPECT_EQ(ReadRegistryString(location, "dir"), "/home/c/");
  EXPECT_EQ(ReadRegistryString(location, "server_ver"), "170");
#ifndef _WIN32
  // On Windows the location names a key under HKEY_CURRENT_USER, not a file.
  std::ifstream in(location, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[General]\ndir=/home/c/\nserver_ver=170\n");
  // A folder that cannot be made is reported, not ignored.
  std::string error;
  dir.WriteFile("blocker", "x");
  EXPECT_FALSE(WriteRegistryString((dir.Path() / "blocker" / "t.conf").string(), "a", "b", &error));
  EXPECT_FALSE(error.empty());
#endif
}

}  // namespace
}  // namespace talvesso::platform
