/*
 * Unit tests for the pure helpers the file server uses to read requests and measure transfers:
 * parsing a number line into a 32- or 64-bit value, trimming the command word, deciding whether a
 * path lies inside a shared folder, and dividing with half-to-even rounding. Each test is a table
 * or a list of direct expectations, with no server, socket or fixture involved.
 */
#include "fileserver/request_number.h"

#include <gtest/gtest.h>

#include <limits>

#include "fileserver/file_sender.h"
#include "fileserver/shared_roots.h"

namespace talvesso {
namespace {

// The table fixes the parse rules: leading spaces are skipped but a tab is not, an optional sign
// comes before any radix marker ("$", "x", "X", "0x", "0X"), digits stop at the first invalid
// character, and no digits reads as 0. For example, "$fg" reads "f" and stops at "g", giving 15,
// and "- 5" has a space after the sign, giving 0.
TEST(RequestNumber, ReadsLikeThePeerProtocolSays) {
  struct TCase {
    const char* Line;
    int64_t Expected;
  };
  const TCase cases[] = {
      {"", 0},       {"0", 0},      {"12ab", 12},     {"-5", -5},  {"+17", 17},
      {"  42", 42},  {"$1F", 31},   {"x10", 16},      {"X10", 16}, {"0x1f", 31},
      {"0XFF", 255}, {"-$10", -16}, {"0x", 0},        {"abc", 0},  {"12 34", 12},
      {"\t7", 0},    {"007", 7},    {"1000\r", 1000}, {"$fg", 15}, {"- 5", 0},
  };
  for (const auto& c : cases) {
    // Every case fits in 32 bits, so the 32-bit parser must agree with the 64-bit one after the
    // cast.
    EXPECT_EQ(ParseRequestNumber64(c.Line), c.Expected) << '"' << c.Line << '"';
    EXPECT_EQ(ParseRequestNumber32(c.Line), static_cast<int32_t>(c.Expected)) << c.Line;
  }
}

// Out-of-range values saturate instead of wrapping. For example, "$FFFFFFFF" is 4294967295, above
// the int32 maximum, so it reads as max32 and not as -1.
TEST(RequestNumber, ValuesBeyondTheFieldAreClampedToItsLimits) {
  constexpr auto max32 = std::numeric_limits<int32_t>::max();
  constexpr auto min32 = std::numeric_limits<int32_t>::min();
  constexpr auto max64 = std::numeric_limits<int64_t>::max();
  constexpr auto min64 = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(ParseRequestNumber32("2147483647"), max32);
  EXPECT_EQ(ParseRequestNumber32("2147483648"), max32);
  EXPECT_EQ(ParseRequestNumber32("-2147483648"), min32);
  EXPECT_EQ(ParseRequestNumber32("-2147483649"), min32);
  EXPECT_EQ(ParseRequestNumber32("$FFFFFFFF"), max32);
  EXPECT_EQ(ParseRequestNumber64("9223372036854775807"), max64);
  EXPECT_EQ(ParseRequestNumber64("99999999999999999999999"), max64);
  EXPECT_EQ(ParseRequestNumber64("-9223372036854775808"), min64);
  EXPECT_EQ(ParseRequestNumber64("-99999999999999999999999"), min64);
  EXPECT_EQ(ParseRequestNumber64("0xFFFFFFFFFFFFFFFFFF"), max64);
  // 2^32 shows that the 64-bit parser keeps bits above the low 32.
  EXPECT_EQ(ParseRequestNumber64("4294967296"), 4294967296LL);
}

// Bytes 0 through 0x1F and the space are stripped from both ends only. Blanks inside the word
// stay.
TEST(RequestNumber, CommandLineIsTrimmedOfControlBytesOnly) {
  EXPECT_EQ(TrimControlBytes(" \t REQUEST_DOWNLOAD_FILE \r"), "REQUEST_DOWNLOAD_FILE");
  EXPECT_EQ(TrimControlBytes(std::string_view("\0\x1fX\x01", 4)), "X");
  EXPECT_EQ(TrimControlBytes("a b"), "a b");
  EXPECT_EQ(TrimControlBytes("  "), "");
  EXPECT_EQ(TrimControlBytes("\x7f"), "\x7f");  // DEL is not a control byte here
}

// Containment goes by whole components, so "/data/share2" is not inside "/data/share" even though
// it shares that prefix. An empty root contains nothing and "/" contains everything. Posix
// compares letter case exactly, while Windows ignores it and accepts a trailing separator on the
// root.
TEST(SharedRoots, InsideMeansWholePathComponents) {
  constexpr auto kPosix = TPathStyle::Posix;
  constexpr auto kWindows = TPathStyle::Windows;
  struct TCase {
    const char* Path;
    const char* Root;
    TPathStyle Style;
    bool Inside;
  };
  const TCase cases[] = {
      {"/data/share/a.txt", "/data/share", kPosix, true},
      {"/data/share", "/data/share", kPosix, true},
      {"/data/share/sub/b", "/data/share", kPosix, true},
      {"/data/share2/a.txt", "/data/share", kPosix, false},
      {"/data/shar", "/data/share", kPosix, false},
      {"/data/other", "/data/share", kPosix, false},
      {"/Data/share/a.txt", "/data/share", kPosix, false},
      {"/anything", "/", kPosix, true},
      {"/data/share/a", "", kPosix, false},
      // Canonical Windows paths: backslashes, letters in any case, drive roots.
      {"C:\\Share\\a.txt", "C:\\Share", kWindows, true},
      {"C:\\Share\\sub\\b.bin", "c:\\share", kWindows, true},
      {"C:\\Share", "C:\\Share\\", kWindows, true},
      {"C:\\Share2\\a.txt", "C:\\Share", kWindows, false},
      {"D:\\Share\\a.txt", "C:\\Share", kWindows, false},
      {"C:\\a.txt", "C:\\", kWindows, true},
      {"D:\\a.txt", "C:\\", kWindows, false},
      {"\\\\server\\music\\a.mp3", "\\\\server\\music", kWindows, true},
      {"C:\\Share\\a", "", kWindows, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsInsideFolder(c.Path, c.Root, c.Style), c.Inside) << c.Path << " in " << c.Root;
}

// Exact halves go to the even neighbour: 5/2 = 2.5 gives 2, 7/2 = 3.5 gives 4 and 10/4 = 2.5 gives
// 2. 11/4 = 2.75 rounds normally to 3, and negative halves mirror this, so -5/2 gives -2.
TEST(FileSender, RoundingGoesHalfToEven) {
  EXPECT_EQ(DivideRoundHalfEven(5, 2), 2);
  EXPECT_EQ(DivideRoundHalfEven(7, 2), 4);
  EXPECT_EQ(DivideRoundHalfEven(10, 4), 2);
  EXPECT_EQ(DivideRoundHalfEven(11, 4), 3);
  EXPECT_EQ(DivideRoundHalfEven(1000 * 1000, 1000), 1000);
  EXPECT_EQ(DivideRoundHalfEven(-5, 2), -2);
  EXPECT_EQ(DivideRoundHalfEven(-7, 2), -4);
}

}  // namespace
}  // namespace talvesso
