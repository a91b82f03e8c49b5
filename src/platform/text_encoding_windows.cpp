/*
 * Converts between UTF-8 and code page 949 by way of UTF-16 with the Windows converters. The whole
 * text is tried first; when that fails, it goes one character at a time to find the first byte
 * that does not convert. It also converts UTF-8 to and from UTF-16 for the Windows API, where bad
 * input is replaced, not refused.
 */
#include "platform/text_encoding.h"

#include <windows.h>

namespace talvesso::platform {

namespace {

constexpr UINT kCp949 = 949;

// Bytes of the character that starts `text` (the unit that converts or fails as a whole).
size_t CharacterLength(TTextDirection direction, std::string_view text) {
  // The length comes from the lead byte alone (callers pass non-empty text). In CP949, 0x81 to
  // 0xFE open two bytes; in UTF-8, 0xF0 and up open four, 0xE0 three and 0xC0 two.
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  if (direction == TTextDirection::Cp949ToUtf8) {
    length = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
  } else if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // Clipped to what is left, so a character cut short at the end is tried as it is and fails
  // there.
  return length <= text.size() ? length : text.size();
}

// 0x80 and 0xFF are neither a character nor part of one in CP949, but Windows' table for code
// page 949 passes them through as U+0080 and U+F8F7 even with MB_ERR_INVALID_CHARS.
bool HasUndefinedCp949Byte(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x80 || b == 0xFF) return true;
  }
  return false;
}

// Converts all of `input` or nothing.
bool ConvertWhole(TTextDirection direction, std::string_view input, std::string& output) {
  if (input.empty()) return true;
  // Refused before converting, since the system table would accept these bytes.
  if (direction == TTextDirection::Cp949ToUtf8 && HasUndefinedCp949Byte(input)) return false;
  const UINT from = direction == TTextDirection::Utf8ToCp949 ? CP_UTF8 : kCp949;
  const UINT to = direction == TTextDirection::Utf8ToCp949 ? kCp949 : CP_UTF8;
  const int wideLength = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, input.data(),
                                             static_cast<int>(input.size()), nullptr, 0);
  // With MB_ERR_INVALID_CHARS, any invalid sequence makes the length 0, which refuses the whole
  // text.
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, input.data(), static_cast<int>(input.size()),
                      wide.data(), wideLength);
  BOOL usedDefault = FALSE;
  // For CP949, no best-fit lookalikes and the used-default flag catch a character with no
  // counterpart; for UTF-8 both must stay unset.
  const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* defaultFlag = to == CP_UTF8 ? nullptr : &usedDefault;
  const int length = WideCharToMultiByte(to, flags, wide.data(), wideLength, nullptr, 0, nullptr,
                                         defaultFlag);
  if (length <= 0 || usedDefault) return false;
  std::string converted(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wideLength, converted.data(), length, nullptr,
                      nullptr);
  // Here U+0080 would come out as the undefined byte 0x80.
  if (to == kCp949 && HasUndefinedCp949Byte(converted)) return false;
  // Appended only after every check passes, so a refused piece adds nothing to output.
  output += converted;
  return true;
}

}  // namespace

bool ConvertText(TTextDirection direction, std::string_view input, std::string& output,
                 size_t& consumed) {
  consumed = 0;
  // For "ab" followed by a lone 0x80, the whole text fails; then "a" and "b" convert, 0x80 fails,
  // and consumed ends at 2.
  if (ConvertWhole(direction, input, output)) {
    consumed = input.size();
    return true;
  }
  // Character by character up to the first that does not convert.
  while (consumed < input.size()) {
    const std::string_view rest = input.substr(consumed);
    const size_t length = CharacterLength(direction, rest);
    // Each converted character is already in output, so output holds everything before the failing
    // character and consumed points at its first byte.
    if (!ConvertWhole(direction, rest.substr(0, length), output)) return false;
    consumed += length;
  }
  return true;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // Without flags, invalid UTF-8 becomes U+FFFD; a length of 0 leaves the result empty.
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                        length, nullptr, nullptr);
  return utf8;
}

}  // namespace talvesso::platform
