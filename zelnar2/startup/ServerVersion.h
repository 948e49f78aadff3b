#pragma once

#include <optional>

#include "updates/Version.h"
#include "platform/http/HttpLimits.h"
#include "platform/rtl/Text.h"
#include "zelnar_settings.h"

namespace startup {

// The version this program is. It is also what the version request falls back to, so a failed
// request never leads to an update.
using updates::VersionSortsAfter;
using zelnar_settings::kBuiltInVersion;

using updates::kVersionPath;

// The latest version as the vendor's server names it: the reply body byte for byte when it holds
// at most 7 bytes, otherwise kBuiltInVersion; kBuiltInVersion on any failure of the request. The
// request goes to vendorUrl + kVersionPath through the browser's proxy, and nothing is pumped
// while it blocks. A server that has not answered by answerBy has failed.
rtl::Text GetServerVersion(const rtl::Text& vendorUrl,
                           http::Limits::Deadline answerBy = http::Limits::Deadline::max());
// The same request: the reply's version, or nothing when the request failed or the reply is not
// a version (longer than 7 bytes).
std::optional<rtl::Text> AskServerVersion(
    const rtl::Text& vendorUrl, http::Limits::Deadline answerBy = http::Limits::Deadline::max());

}  // namespace startup
