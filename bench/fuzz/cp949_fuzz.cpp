// The Korean code page both ways: whatever the bytes, no crash, and what converts converts back
// to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/cp949.h"

using namespace talvesso;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As code-page bytes: decoded text encodes to bytes that decode to the same text.
  if (auto utf8 = Cp949ToUtf8(bytes)) {
    auto back = Utf8ToCp949(*utf8);
    if (!back || Cp949ToUtf8(*back) != utf8) std::abort();
    if (Cp949ToUtf8Lossy(bytes) != *utf8) std::abort();
  } else {
    (void)Cp949ToUtf8Lossy(bytes);
  }

  // As UTF-8: text the code page holds comes back unchanged.
  if (auto cp949 = Utf8ToCp949(bytes)) {
    auto back = Cp949ToUtf8(*cp949);
    if (!back || *back != bytes) std::abort();
    if (Utf8ToCp949Lossy(bytes) != *cp949) std::abort();
  } else {
    (void)Utf8ToCp949Lossy(bytes);
  }
  return 0;
}
