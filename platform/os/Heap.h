#pragma once

#include <functional>

namespace os {

// Hands the whole free pages of the process's heaps back to the system: a long feed's reply and
// document leave much freed memory scattered in the heap (3000 deals: 59.4 MB resident at the
// first window with it, 68.6 MB without, in one run of bench/startup_bench.sh). Call it on the thread that freed the
// memory, once that is done; a free on another thread meanwhile may keep its pages. Does nothing
// where the allocator is not glibc's.
void ReleaseFreedMemory();

// Tests see each release as it begins, on the thread that makes it; empty: nothing is seen.
void SetReleaseObserverForTesting(std::function<void()> observer);

}  // namespace os
