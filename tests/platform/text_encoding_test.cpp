// The system's CP949 converter as the platform layer hands it to the program.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace talvesso::platform {
namespace {

const std::string kHangulUtf8 = "\xED\x95\x9C\xEA\xB8\x80 ABC";  // "한글 ABC"
const std::string kHangulCp949 = "\xC7\xD1\xB1\xDB ABC";

TEST(ConvertText, KoreanRoundTripsThroughCp949) {
  std::string cp949;
  size_t consumed = 0;
  ASSERT_TRUE(ConvertText(TTextDirection::Utf8ToCp949, kHangulUtf8, cp949, consumed));
  EXPECT_EQ(cp949, kHangulCp949);
  std::string back;
  ASSERT_TRUE(ConvertText(TTextDirection::Cp949ToUtf8, cp949, back, consumed));
  EXPECT_EQ(back, kHangulUtf8);
}

TEST(ConvertText, StopsAtTheFirstByteThatCannotConvert) {
  struct TCase {
    const char* What;
    TTextDirection Direction;
    std::string Input;
    size_t Consumed;       // where the conversion stopped
    std::string Converted;  // what came out before it
  };
  const TCase cases[] = {
      // U+1F600 has no CP949 form: nothing is put in its place.
      {"emoji", TTextDirection::Utf8ToCp949, "AB\xF0\x9F\x98\x80" "C", 2, "AB"},
      {"hangul then emoji", TTextDirection::Utf8ToCp949, kHangulUtf8 + "\xF0\x9F\x98\x80", 10,
       kHangulCp949},
      {"broken UTF-8", TTextDirection::Utf8ToCp949, "A\xC3", 1, "A"},
      {"lone lead byte", TTextDirection::Cp949ToUtf8, "A\xC7", 1, "A"},
      {"invalid CP949", TTextDirection::Cp949ToUtf8, "A\xFF" "B", 1, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::string out;
    size_t consumed = 99;
    EXPECT_FALSE(ConvertText(c.Direction, c.Input, out, consumed));
    EXPECT_EQ(consumed, c.Consumed);
    EXPECT_EQ(out, c.Converted);
  }
}

TEST(ConvertText, AppendsToWhatTheOutputHolds) {
  std::string out = "x";
  size_t consumed = 0;
  ASSERT_TRUE(ConvertText(TTextDirection::Cp949ToUtf8, kHangulCp949, out, consumed));
  EXPECT_EQ(out, "x" + kHangulUtf8);
  EXPECT_EQ(consumed, kHangulCp949.size());
}

}  // namespace
}  // namespace talvesso::platform
