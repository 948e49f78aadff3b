#pragma once

#include "platform/rtl/Text.h"

namespace startup {

// The version this program is. It is also what the version request falls back to, so a failed
// request never leads to an update. A build of a later version (the demo site's update, the
// end-to-end tests' new deal browser) compiles every start-up source with another value.
#ifdef ZELNAR_BUILT_IN_VERSION
inline constexpr char kBuiltInVersion[] = ZELNAR_BUILT_IN_VERSION;
#else
inline constexpr char kBuiltInVersion[] = "3.0.0.0";
#endif

// The path on the vendor's web server that answers with the latest version text.
inline constexpr char kVersionPath[] = "/software/zelnar_version.php";

// The latest version as the vendor's server names it: the reply body byte for byte when it holds
// at most 7 bytes, otherwise kBuiltInVersion; kBuiltInVersion on any failure of the request. The
// request goes to vendorUrl + kVersionPath through the browser's proxy, and nothing is pumped
// while it blocks.
rtl::Text GetServerVersion(const rtl::Text& vendorUrl);

// Whether server sorts strictly after builtIn when both are taken as zero-terminated byte strings
// compared byte by byte as unsigned values. This is deliberately not a comparison of version
// numbers: "3.0.1" sorts after "3.0.0.0", "10.0.0" before it.
bool VersionSortsAfter(const rtl::Text& server, const rtl::Text& builtIn);

// The splash label's caption for a server version text: "V:" and the text as far as a caption
// holds it, that is up to its first zero byte.
rtl::Text SplashCaption(const rtl::Text& serverVersion);

}  // namespace startup
