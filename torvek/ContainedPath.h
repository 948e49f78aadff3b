#pragma once

#include "platform/rtl/Text.h"

namespace torvek {

// Whether a path from the manifest stays inside the program folder by its text alone: relative
// ("\" and "/" both separate folders), no empty or ".." piece, no drive prefix, no NUL
// or control byte. The manifest decides where files land, so nothing it says may reach beyond.
bool IsContainedPath(const rtl::Text& relative);

// The path on this file system: appDir + relative with every "\" turned into "/".
rtl::Text OnDiskPath(const rtl::Text& appDir, const rtl::Text& relative);

// Whether a folder on the way from appDir to the file that relative names is a symbolic link
// (which could lead the write outside the program folder). Folders that do not exist yet pass.
bool FoldersPassThroughLink(const rtl::Text& appDir, const rtl::Text& relative);

}  // namespace torvek
