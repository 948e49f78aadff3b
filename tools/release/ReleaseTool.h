#pragma once

#include <functional>

namespace release {

// The vendor's release tool, zelnar-release: keygen, publish, verify (see Usage in the .cpp).
// afterWrite is handed to publish (tests stop it there). Returns the exit status.
int ReleaseMain(int argc, char** argv, const std::function<void(int)>& afterWrite = {});

}  // namespace release
