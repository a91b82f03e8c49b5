#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/random.h"

namespace talvesso::platform {
namespace {

TEST(FillRandomBytes, FillsEveryByteAndNeverRepeats) {
  std::array<uint8_t, 64> first{}, second{};
  FillRandomBytes(first.data(), first.size());
  FillRandomBytes(second.data(), second.size());
  // 64 equal bytes, or two equal draws, from a working source: about 2^-500.
  EXPECT_FALSE(std::all_of(first.begin(), first.end(), [&](uint8_t b) { return b == first[0]; }));
  EXPECT_NE(first, second);
  // The last byte is filled too (a short read would leave it zero in both draws).
  std::array<uint8_t, 4096> large{};
  FillRandomBytes(large.data(), large.size());
  EXPECT_FALSE(std::all_of(large.end() - 16, large.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace talvesso::platform
