#pragma once

#include "platform/rtl/Text.h"

namespace common {

// Splits text at every occurrence of delimiter (exact bytes, left to right, no overlaps). Keeps
// empty pieces between delimiters and a leading one; drops only an empty last piece. An empty
// delimiter never matches.
rtl::TextList SplitString(const rtl::Text& text, const rtl::Text& delimiter);

}  // namespace common
