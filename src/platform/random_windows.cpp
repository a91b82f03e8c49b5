/*
 * Fills the buffer from the system-preferred BCryptGenRandom generator. It works in pieces of at
 * most 0x10000000 bytes and moves the pointer forward after each piece.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace talvesso::platform {

void FillRandomBytes(uint8_t* buffer, size_t size) {
  while (size > 0) {
    const ULONG piece = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    BCryptGenRandom(nullptr, buffer, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    buffer += piece;
    size -= piece;
  }
}

}  // namespace talvesso::platform
