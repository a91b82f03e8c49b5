/*
 * Reads and writes string values in the [General] section of INI text, in Qt's settings format.
 * The text is split into string_view lines; each line is trimmed, blank and comment lines are
 * skipped, and section headers switch whether keys count. IniGeneralValue returns the first
 * matching value, unescaped. IniWithGeneralValue replaces the first matching line; failing that,
 * it inserts after the section's last non-blank line, or else puts a new [General] section at the
 * top.
 */
#include <cstdint>
#include <vector>

#include "platform/registry.h"

namespace talvesso::platform {

namespace {

constexpr std::string_view kGeneral = "[General]";
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The loop stops once the text is empty, so a trailing newline adds no empty last line: "a\nb\n"
// gives "a" and "b", while "a\n\nb" keeps the empty middle line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsSection(std::string_view line) { return !line.empty() && line.front() == '['; }
// Empty lines count as comments, so callers skip them together with ';' and '#' lines.
bool IsComment(std::string_view line) { return line.empty() || line[0] == ';' || line[0] == '#'; }

// The key of a "key=value" line (trimmed), empty when the line is none.
std::string_view KeyOf(std::string_view line, size_t* eq) {
  *eq = line.find('=');
  // *eq keeps the position of the first '=' so the caller can take the value that follows it.
  if (*eq == std::string_view::npos) return {};
  return Trimmed(line.substr(0, *eq));
}

// Writes the code point in one, two or three bytes: 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Qt's reading of a value: quoted parts keep their blanks, backslash escapes, blanks around
// unquoted parts go. (A list, "a, b", is not a value this program stores.)
std::string Unescaped(std::string_view raw) {
  raw = Trimmed(raw);
  std::string out;
  bool quoted = false;
  size_t keepTo = 0;  // blanks after this size are trailing blanks of an unquoted part
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      // The quote character itself is not copied; it only switches whether blanks are kept.
      keepTo = out.size();
      continue;
    }
    // A backslash as the last character has nothing to escape and is kept as a plain character.
    if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '0': out += '\0'; break;
        case 'x': {
          uint32_t code = 0;
          // \x takes every following hex digit: "\x41" gives 'A', and "\xe9" gives U+00E9 as two
          // UTF-8 bytes.
          while (i + 1 < raw.size() && HexDigit(raw[i + 1]) >= 0)
            code = code * 16 + static_cast<uint32_t>(HexDigit(raw[++i]));
          AppendUtf8(out, code);
          break;
        }
        default: out += e;  // \\ \" and the rest stand for themselves
      }
      keepTo = out.size();
      continue;
    }
    out += c;
    if (quoted || (c != ' ' && c != '\t')) keepTo = out.size();
  }
  out.resize(keepTo);
  // Undoes the '@' that Escaped doubles at the start of a value.
  if (out.size() >= 2 && out[0] == '@' && out[1] == '@') out.erase(0, 1);
  return out;
}

bool IsHex(char c) { return HexDigit(c) >= 0; }

// Qt's writing of a string value.
std::string Escaped(std::string_view value) {
  std::string out;
  if (!value.empty() && value.front() == '@') out += '@';  // a leading "@" marks Qt's types
  bool needsQuotes = false;
  bool escapeNextIfHex = false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Any ';', ',' or '=' puts the whole value in quotes.
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    // After a \x or \0 escape, a hex digit would be read as part of that escape, so it gets its
    // own \x escape and the flag stays set. For example, byte 0x01 then "ab" is written as
    // "\x1\x61\x62".
    if (escapeNextIfHex && IsHex(c)) {
      static const char* digits = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
      continue;
    }
    escapeNextIfHex = false;
    switch (c) {
      case '\0': out += "\\0"; escapeNextIfHex = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        // Other control bytes become \x with no leading zero: 0x1B gives "\x1b".
        if (byte <= 0x1F) {
          static const char* digits = "0123456789abcdef";
          out += "\\x";
          if (byte >> 4) out += digits[byte >> 4];
          out += digits[byte & 0xF];
          escapeNextIfHex = true;
        } else {
          out += c;  // UTF-8 as it is
        }
    }
  }
  // A value whose escaped form starts or ends with a space is quoted too, because reading trims
  // unquoted blanks.
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
    out = '"' + out + '"';
  return out;
}

}  // namespace

std::optional<std::string> IniGeneralValue(std::string_view text, std::string_view name) {
  bool general = false;  // values written without a group land in [General]
  for (std::string_view line : Lines(text)) {
    line = Trimmed(line);
    if (IsComment(line)) continue;
    if (IsSection(line)) {
      // Only an exact "[General]" line turns keys on; any other header turns them off until the
      // next header.
      general = line == kGeneral;
      continue;
    }
    size_t eq = 0;
    // The first match wins, and everything after the first '=' is the raw value, so "k=a=b" gives
    // "a=b".
    if (general && KeyOf(line, &eq) == name) return Unescaped(line.substr(eq + 1));
  }
  return std::nullopt;
}

std::string IniWithGeneralValue(std::string_view text, std::string_view name,
                                std::string_view value) {
  const std::string entry = std::string(name) + "=" + Escaped(value);
  std::vector<std::string_view> lines = Lines(text);
  std::string out;
  bool general = false, done = false;
  size_t lastGeneral = std::string_view::npos;  // where a new value goes: after this line
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trimmed(lines[i]);
    if (IsSection(line)) general = line == kGeneral;
    size_t eq = 0;
    // Only the first matching line is replaced; any later duplicates stay as they are.
    if (general && !IsSection(line) && !IsComment(line) && KeyOf(line, &eq) == name && !done) {
      lines[i] = entry;  // `entry` outlives `lines`
      done = true;
    }
    // The header and comment lines count here, but blank lines do not. A new value therefore goes
    // right after the section's last non-blank line, before any blank gap, and right after the
    // header when the section is empty.
    if (general && !line.empty()) lastGeneral = i;
  }
  if (!done && lastGeneral != std::string_view::npos) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // Untouched lines keep their own blanks and '\r'; only a replaced line is rewritten.
      out.append(lines[i]) += '\n';
      if (i == lastGeneral) out.append(entry) += '\n';
    }
    return out;
  }
  if (!done) {  // no [General] yet: it comes first, as Qt writes it
    out.append(kGeneral) += '\n';
    out.append(entry) += '\n';
    // With empty text no blank line is added: ("", "k", "v") gives "[General]\nk=v\n".
    if (!lines.empty()) out += '\n';
  }
  // Every line is written back with '\n', so the result always ends in a newline.
  for (const std::string_view line : lines) out.append(line) += '\n';
  return out;
}

}  // namespace talvesso::platform
