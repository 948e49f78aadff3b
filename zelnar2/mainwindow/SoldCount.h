#pragma once

#include "platform/rtl/Text.h"

// The sold-count refresh of a tile click, without any window.
namespace mainwindow {

// The request's path and query on the vendor's web server, the deal's num_iid following it.
inline constexpr char kItemPath[] = "/software/zelnar2_item.php?num_iid=";

// The reply body read as the deal's sold count: a signed 32-bit integer (leading blanks, a sign,
// decimal or "$"/"x"/"0x" hexadecimal digits, nothing after them), or fallback when it is not one.
int ReadSoldCount(const rtl::Text& body, int fallback);

}  // namespace mainwindow
