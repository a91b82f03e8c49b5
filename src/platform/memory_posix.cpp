/*
 * Maps anonymous private read-write pages and unmaps them. A failed mmap is reported as
 * std::bad_alloc, and FreePages must get the byte count that was allocated.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <new>

namespace talvesso::platform {

char* AllocatePages(size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(pages);
}

void FreePages(char* pages, size_t bytes) { ::munmap(pages, bytes); }

}  // namespace talvesso::platform
