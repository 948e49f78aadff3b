#pragma once

#include <optional>

#include "platform/rtl/Text.h"

namespace startup {

// What the program folder holds, as the start's update check needs it.
struct FolderVersion {
  // The newest version the folder is known to hold, which the server's version must sort after
  // for an update. So a release that did not replace the deal browser does not ask for itself
  // again and again.
  rtl::Text installed;
  // An update's commit is pending: the folder is part new, and the vendor's answer of that
  // release (or of a later one) hands over to the updater, which completes it.
  bool updatePending = false;
  rtl::Text pendingVersion;  // the pending commit's release; empty when its record names none

  // Whether the vendor's answer to the version request asks for an update: a version after the
  // one installed, or while a commit is pending, its own release too. No answer never does.
  bool AsksForUpdate(const std::optional<rtl::Text>& answer) const;
};

// What the start does with the program folder before its first request: rolls forward an update
// that was killed part-way (or undoes one killed while it fetched), and unless a commit is still
// pending notes this program's version there when it is newer than what is noted.
FolderVersion FinishUpdateAndNoteVersion(const rtl::Text& appDir);

}  // namespace startup
