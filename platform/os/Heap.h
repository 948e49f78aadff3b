#pragma once

#include <cstddef>

namespace os {

// Readies the calling thread's heap for about bytes of small blocks that are about to be made: the
// heap grows by all of it in one step, and the system is asked to back it with large pages. The
// blocks then cost neither a system call nor a page fault every few kilobytes, which on some
// machines was most of the work of reading a long feed. Nothing is used until the blocks are
// made; at most kMostPrepared bytes are readied. Does nothing where the allocator is not glibc's.
void PrepareHeapFor(size_t bytes);
inline constexpr size_t kMostPrepared = size_t{32} << 20;

}  // namespace os
