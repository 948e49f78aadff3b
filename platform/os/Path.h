#pragma once

#include <QString>

#include "platform/rtl/Text.h"

namespace os {

// Paths are byte texts in the programs; the file system takes them as they stand. These two
// convert at the edge to Qt's file classes without changing a byte.
QString ToQPath(const rtl::Text& path);
rtl::Text FromQPath(const QString& path);

}  // namespace os
