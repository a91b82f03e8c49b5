#include "common/cp949.h"

#include "platform/text_encoding.h"

namespace talvesso {

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

using platform::TTextDirection;

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The system converter skips the tag characters U+E0000 to U+E007F without a word (and
// without counting them), so a text holding one would come out as a different text. They are
// four-byte sequences F3 A0 80 80 to F3 A0 81 BF; the offset of the first, or npos.
size_t FindSilentlyDropped(std::string_view utf8, size_t from = 0) {
  for (size_t i = utf8.find('\xF3', from); i != std::string_view::npos;
       i = utf8.find('\xF3', i + 1)) {
    if (i + 3 < utf8.size() && utf8[i + 1] == '\xA0' &&
        (utf8[i + 2] == '\x80' || utf8[i + 2] == '\x81') &&
        static_cast<unsigned char>(utf8[i + 3]) >= 0x80 &&
        static_cast<unsigned char>(utf8[i + 3]) <= 0xBF)
      return i;
  }
  return std::string_view::npos;
}

// Converts as much as possible, putting `replacement` where a piece cannot be converted.
// `skip` says how many bytes of the rest that piece takes up.
template <typename SkipFn>
std::string ConvertLossy(TTextDirection direction, std::string_view input, const char* replacement,
                         SkipFn skip) {
  std::string result;
  while (!input.empty()) {
    size_t consumed = 0;
    if (platform::ConvertText(direction, input, result, consumed)) break;
    input.remove_prefix(consumed);
    if (input.empty()) break;  // defensive: a failure always leaves a byte behind
    result += replacement;
    input.remove_prefix(skip(input));
  }
  return result;
}

}  // namespace

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  if (FindSilentlyDropped(utf8) != std::string_view::npos) return std::nullopt;
  std::string result;
  size_t consumed = 0;
  if (!platform::ConvertText(TTextDirection::Utf8ToCp949, utf8, result, consumed)) return std::nullopt;
  return result;
}

std::optional<std::string> Cp949ToUtf8(std::string_view cp949) {
  std::string result;
  size_t consumed = 0;
  if (!platform::ConvertText(TTextDirection::Cp949ToUtf8, cp949, result, consumed)) return std::nullopt;
  return result;
}

std::string Cp949ToUtf8Lossy(std::string_view cp949) {
  // An undecodable byte becomes one U+FFFD; decoding resumes at the next byte, so a bad
  // lead byte does not swallow the ASCII character after it.
  return ConvertLossy(TTextDirection::Cp949ToUtf8, cp949, kReplacementCharacter,
                      [](std::string_view) { return size_t{1}; });
}

std::string Utf8ToCp949Lossy(std::string_view utf8) {
  // A character CP949 lacks becomes one "?"; so does each byte of broken UTF-8.
  auto convert = [](std::string_view piece) {
    return ConvertLossy(TTextDirection::Utf8ToCp949, piece, "?", [](std::string_view rest) {
      const size_t length = Utf8SequenceLength(rest);
      return length == 0 ? size_t{1} : length;
    });
  };
  std::string result;
  size_t start = 0;
  for (size_t tag = FindSilentlyDropped(utf8); tag != std::string_view::npos;
       tag = FindSilentlyDropped(utf8, start)) {
    result += convert(utf8.substr(start, tag - start)) + "?";
    start = tag + 4;
  }
  return result + convert(utf8.substr(start));
}

}  // namespace talvesso
