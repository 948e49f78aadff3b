#pragma once

#include "platform/rtl/Text.h"

namespace common {

// Creates, one level at a time, every folder of a file path; the last piece is the file name and
// is never created. '/' and '\' both separate. Returns the outcome for the last folder handled:
// true when it existed or was created, false when creating it failed or there was no folder.
bool ForceFileDirs(const rtl::Text& path);

}  // namespace common
