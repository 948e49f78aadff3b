#include "platform/os/Heap.h"

#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace os {
namespace {

// A test seam only; behind a mutex because releases happen on more than one thread.
std::mutex g_observerMutex;
std::function<void()> g_observer;

}  // namespace

void ReleaseFreedMemory() {
  {
    const std::lock_guard<std::mutex> lock(g_observerMutex);
    if (g_observer) g_observer();
  }
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void SetReleaseObserverForTesting(std::function<void()> observer) {
  const std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

}  // namespace os
