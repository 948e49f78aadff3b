/*
 * Reads a server's reply as a number, leaving parsing and fallback to rtl::StrToIntDef.
 */
#include "zelnar2/mainwindow/SoldCount.h"

#include "platform/rtl/Convert.h"

namespace mainwindow {

int ReadSoldCount(const rtl::Text& body, int fallback) { return rtl::StrToIntDef(body, fallback); }

}  // namespace mainwindow
