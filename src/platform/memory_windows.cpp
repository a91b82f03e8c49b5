/*
 * Reserves and commits read-write pages in one VirtualAlloc call and releases them. MEM_RELEASE
 * takes a size of zero, so FreePages ignores the byte count and frees the whole allocation.
 */
#include "platform/memory.h"

#include <windows.h>

#include <new>

namespace talvesso::platform {

char* AllocatePages(size_t bytes) {
  void* pages = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!pages) throw std::bad_alloc();
  return static_cast<char*>(pages);
}

void FreePages(char* pages, size_t bytes) {
  (void)bytes;
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace talvesso::platform
