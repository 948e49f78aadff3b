// The release tool's test copy: the tool itself, which with ZELNAR_TEST_STOP_AFTER_WRITES=N ends
// at once, with status 75, after the N-th write of a publish is on the disk, as a kill there would.
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "tools/release/ReleaseTool.h"

int main(int argc, char** argv) {
  std::function<void(int)> afterWrite;
  if (const char* n = std::getenv("ZELNAR_TEST_STOP_AFTER_WRITES")) {
    const int stopAfter = std::atoi(n);
    afterWrite = [stopAfter](int writes) {
      if (writes == stopAfter) ::_exit(75);
    };
  }
  return release::ReleaseMain(argc, argv, afterWrite);
}
