// Readying the heap for a long feed's many small blocks must cost no memory of its own and leave
// the heap as usable as before, on any thread.
#include "platform/os/Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Many small blocks written and read back, as a document's nodes are.
bool SmallBlocksHold() {
  std::vector<char*> blocks;
  for (int i = 0; i < 20000; ++i) {
    auto* b = static_cast<char*>(std::malloc(16 + i % 200));
    if (b == nullptr) return false;
    std::memset(b, i % 251, 16);
    blocks.push_back(b);
  }
  bool ok = true;
  for (int i = 0; i < 20000; ++i) {
    ok = ok && blocks[i][15] == static_cast<char>(i % 251);
    std::free(blocks[i]);
  }
  return ok;
}

TEST(Heap, PreparingUsesNoMemoryAndTheHeapStaysUsable) {
  const long before = ResidentKb();
  os::PrepareHeapFor(os::kMostPrepared);
  const long after = ResidentKb();
#if !defined(__SANITIZE_ADDRESS__)
  // Reserved, not used: at most a large page or two where the allocator wrote its own marks.
  // (Under AddressSanitizer the blocks are the sanitizer's, whose bookkeeping writes memory.)
  if (before > 0) {
    EXPECT_LT(after - before, 8 * 1024) << before << " -> " << after;
  }
#else
  (void)before;
  (void)after;
#endif
  EXPECT_TRUE(SmallBlocksHold());
  // Any size, on any thread, twice over.
  for (const size_t bytes : {size_t{0}, size_t{1}, size_t{4096}, size_t{3} << 20, ~size_t{0}}) {
    std::thread worker([bytes] {
      os::PrepareHeapFor(bytes);
      os::PrepareHeapFor(bytes);
      EXPECT_TRUE(SmallBlocksHold()) << bytes;
    });
    worker.join();
  }
  // A large block that does not fit what was readied is still had.
  void* large = std::malloc(os::kMostPrepared * 2);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 4096);
  std::free(large);
}

}  // namespace
