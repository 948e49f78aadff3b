#include "zelnar2/startup/FolderVersion.h"

#include <optional>

#include "updates/UpdateRecord.h"
#include "updates/Version.h"
#include "zelnar_settings.h"

namespace startup {

using zelnar_settings::kBuiltInVersion;

FolderVersion FinishUpdateAndNoteVersion(const rtl::Text& appDir) {
  if (updates::FinishInterruptedUpdate(appDir) == updates::RecordOutcome::kPending) {
    // Part of the folder may be new, part old: this program is not what the folder holds, so it
    // notes nothing, and the update of that release is asked for whatever the vendor says.
    const std::optional<rtl::Text> note = updates::ReadVersionNote(appDir);
    const std::optional<updates::PendingCommit> pending = updates::ReadPendingCommit(appDir);
    return {note.value_or(kBuiltInVersion), true, pending ? pending->version : rtl::Text()};
  }
  return {updates::NoteVersionIfNewer(appDir, kBuiltInVersion), false, {}};
}

bool FolderVersion::AsksForUpdate(const std::optional<rtl::Text>& answer) const {
  // A vendor that went back to an older release while a commit of a later one is pending asks
  // for nothing: the program starts as it is rather than hand over to an updater that would
  // refuse that release at every start.
  if (!answer) return false;
  if (updatePending && !pendingVersion.empty() && *answer == pendingVersion) return true;
  return updates::VersionSortsAfter(*answer, installed);
}

}  // namespace startup
