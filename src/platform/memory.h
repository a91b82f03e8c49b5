// Memory pages of their own for a buffer (given back to the system when freed, never left as
// heap fragments).
#pragma once

#include <cstddef>

namespace talvesso::platform {

// Readable and writable pages; throws std::bad_alloc when the system has none.
char* AllocatePages(size_t bytes);
void FreePages(char* pages, size_t bytes);

}  // namespace talvesso::platform
