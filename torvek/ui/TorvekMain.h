#pragma once

#include <cstddef>
#include <functional>

#include "platform/rtl/Text.h"

namespace torvek {

// The updater's whole run: program folder, single-instance and token tests, window, message
// loop. updateKey is the vendor's public key that manifests must be signed with; afterRename, for
// test copies only, is called after each rename of the commit. Always 0.
int TorvekMain(int argc, char** argv, const rtl::Text& updateKey,
               std::function<void(size_t)> afterRename = {});

}  // namespace torvek
