#pragma once

#include <optional>

#include "common/Version.h"
#include "platform/http/HttpLimits.h"
#include "platform/rtl/Text.h"
#include "zelnar_settings.h"

namespace startup {

// The version this program is. It is also what the version request falls back to, so a failed
// request never leads to an update.
using common::VersionSortsAfter;
using zelnar_settings::kBuiltInVersion;

using common::kVersionPath;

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

// What the program folder holds, as the start's update check needs it.
struct FolderVersion {
  // The newest version the folder is known to hold, which the server's version must sort after
  // for an update. So a release that did not replace the deal browser does not ask for itself
  // again and again.
  rtl::Text installed;
  // An update's commit is pending: the folder is part new, and any answer of the vendor's hands
  // over to the updater, which completes it.
  bool updatePending = false;
};

// What the start does with the program folder before its first request: rolls forward an update
// that was killed part-way (or undoes one killed while it fetched), and unless a commit is still
// pending notes this program's version there when it is newer than what is noted.
FolderVersion FinishUpdateAndNoteVersion(const rtl::Text& appDir);

// The splash label's caption for a server version text: "V:" and the text as far as a caption
// holds it, that is up to its first zero byte.
rtl::Text SplashCaption(const rtl::Text& serverVersion);

}  // namespace startup
