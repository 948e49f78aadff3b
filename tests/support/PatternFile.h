#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// Large files for download tests, written and checked piece by piece so that the test itself
// never holds them in memory. Every byte depends on its offset, so a lost, doubled or moved
// piece shows.
void WritePatternFile(const std::string& path, uint64_t size);
// True when the file holds exactly the pattern of that size.
bool HoldsPattern(const std::string& path, uint64_t size);

// The process's peak resident memory (VmHWM) in KiB, and a reset of that peak to the present
// resident size, so that a test can measure the peak of one step.
long PeakRssKb();
void ResetPeakRss();

}  // namespace testsupport
