// The system's converter between UTF-8 and the Korean code page CP949 (iconv on Linux, code
// page 949 on Windows). The rules around it (what is refused, what is replaced) are the
// caller's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvesso::platform {

enum class TTextDirection { Utf8ToCp949, Cp949ToUtf8 };

// Appends the conversion of `input` to `output`. true when all of it converted faithfully;
// otherwise `consumed` is the offset of the first byte that could not be converted (invalid,
// cut short, or a character the other side lacks) and `output` has gained the conversion of
// everything before it. A system without the code page converts nothing.
bool ConvertText(TTextDirection direction, std::string_view input, std::string& output,
                 size_t& consumed);

#ifdef _WIN32
// UTF-8 inside the program, UTF-16 at the Windows API (invalid UTF-8 becomes U+FFFD).
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
#endif

}  // namespace talvesso::platform
