// Random bytes from the operating system (for identifiers that must not repeat).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvesso::platform {

// Fills `buffer` from the system's random source (getrandom, else /dev/urandom;
// BCryptGenRandom on Windows).
void FillRandomBytes(uint8_t* buffer, size_t size);

}  // namespace talvesso::platform
