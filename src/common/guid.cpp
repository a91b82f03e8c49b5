/*
 * Makes random version-4 GUIDs and writes them as 32 uppercase hex digits with no separators.
 * NewGuid fills D1 to D4 from 16 random bytes and then sets the version and variant bits.
 * GuidToHex prints the fields in that order.
 */
#include "common/guid.h"

#include <cstdio>
#include <cstring>

#include "platform/random.h"

namespace talvesso {

std::string GuidToHex(const TGuid& guid) {
  // 8 + 4 + 4 digits for D1 to D3, plus 2 for each of the 8 D4 bytes, gives 32, plus the
  // terminating null.
  char text[33];
  int at = std::snprintf(text, sizeof text, "%08X%04X%04X", static_cast<unsigned>(guid.D1),
                         static_cast<unsigned>(guid.D2), static_cast<unsigned>(guid.D3));
  for (uint8_t byte : guid.D4)
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02X",
                        static_cast<unsigned>(byte));
  return std::string(text, static_cast<size_t>(at));
}

TGuid NewGuid() {
  uint8_t bytes[16];
  platform::FillRandomBytes(bytes, sizeof bytes);
  TGuid guid;
  // The bytes are assembled most significant first, so bytes 12 34 56 78 give D1 = 0x12345678.
  guid.D1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
            bytes[3];
  guid.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.D4.data(), bytes + 8, 8);
  // Keeps the low 12 bits and sets the top nibble to 4; for example 0xABCD becomes 0x4BCD.
  guid.D3 = static_cast<uint16_t>((guid.D3 & 0x0FFF) | 0x4000);   // version 4
  // Sets the top two bits to 10; for example 0xFF becomes 0xBF.
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

std::string NewGuidHex() { return GuidToHex(NewGuid()); }

}  // namespace talvesso
