#pragma once

#include <QString>

#include "platform/rtl/Text.h"

namespace os {

// Paths are byte texts in the programs; the file system takes them as they stand. These two
// convert at the edge to Qt's file classes without changing a byte.
QString ToQPath(const rtl::Text& path);
rtl::Text FromQPath(const QString& path);

// The programs write their own relative paths with either separator; this file system takes '/'.
// Backslashes become '/' everywhere except in a leading program folder (ProgramFolder()), which
// is used exactly as the system gave it: a folder may well hold a backslash in its name.
rtl::Text MapSeparators(const rtl::Text& path);

}  // namespace os
