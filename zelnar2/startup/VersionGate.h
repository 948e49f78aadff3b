#pragma once

#include "common/Version.h"
#include "platform/rtl/Text.h"
#include "zelnar_settings.h"

namespace startup {

// The version this program is. It is also what the version request falls back to, so a failed
// request never leads to an update.
using common::VersionSortsAfter;
using zelnar_settings::kBuiltInVersion;

// The path on the vendor's web server that answers with the latest version text.
inline constexpr char kVersionPath[] = "/software/zelnar_version.php";

// The latest version as the vendor's server names it: the reply body byte for byte when it holds
// at most 7 bytes, otherwise kBuiltInVersion; kBuiltInVersion on any failure of the request. The
// request goes to vendorUrl + kVersionPath through the browser's proxy, and nothing is pumped
// while it blocks.
rtl::Text GetServerVersion(const rtl::Text& vendorUrl);

// The splash label's caption for a server version text: "V:" and the text as far as a caption
// holds it, that is up to its first zero byte.
rtl::Text SplashCaption(const rtl::Text& serverVersion);

}  // namespace startup
