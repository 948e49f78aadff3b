#pragma once

#include "platform/rtl/Text.h"

namespace common {

// Every file below folder (depth first, in the file system's order) whose extension is "." + ext,
// compared byte for byte; "*" takes every file. Symbolic links to folders are not followed. A
// missing or unreadable folder gives an empty list.
rtl::TextList FindFiles(const rtl::Text& folder, const rtl::Text& ext);

// The names of the plain files directly in folder, a link counting as what it leads to, in the
// file system's order. A missing or unreadable folder gives none.
rtl::TextList PlainFileNames(const rtl::Text& folder);

}  // namespace common
