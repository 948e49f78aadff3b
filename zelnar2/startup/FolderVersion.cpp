#include "zelnar2/startup/FolderVersion.h"

#include <optional>

#include "updates/UpdateRecord.h"
#include "zelnar_settings.h"

namespace startup {

using zelnar_settings::kBuiltInVersion;

FolderVersion FinishUpdateAndNoteVersion(const rtl::Text& appDir) {
  if (updates::FinishInterruptedUpdate(appDir) == updates::RecordOutcome::kPending) {
    // Part of the folder may be new, part old: this program is not what the folder holds, so it
    // notes nothing, and the update of that release is asked for whatever the vendor says.
    const std::optional<rtl::Text> note = updates::ReadVersionNote(appDir);
    return {note.value_or(kBuiltInVersion), true};
  }
  return {updates::NoteVersionIfNewer(appDir, kBuiltInVersion), false};
}

}  // namespace startup
