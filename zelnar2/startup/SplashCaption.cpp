/*
 * Prefixes the version text, cut at its first zero byte by c_str().
 */
#include "zelnar2/startup/SplashCaption.h"

namespace startup {

rtl::Text SplashCaption(const rtl::Text& serverVersion) {
  return "V:" + rtl::Text(serverVersion.c_str());
}

}  // namespace startup
