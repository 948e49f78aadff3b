#include "platform/os/Heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace os {

void PrepareHeapFor(size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__)
  bytes = std::min(bytes, kMostPrepared);
  if (bytes == 0) return;
  // A block this large is first mapped on its own; once freed, the allocator keeps blocks of its
  // size in the heap from then on (its threshold follows the blocks freed). The second one is
  // carved from the heap, which grows by all of it at once, and stays there, free, for the
  // blocks to come. volatile: the pairs must not be left out as having no effect.
  void* volatile first = std::malloc(bytes);
  std::free(first);
  void* volatile block = std::malloc(bytes);
  if (block != nullptr) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(static_cast<void*>(block));
    const uintptr_t start = (at + page - 1) / page * page;
    const uintptr_t end = (at + bytes) / page * page;
    // A hint: where large pages are not to be had, nothing changes.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  std::free(block);
#else
  (void)bytes;
#endif
}

}  // namespace os
