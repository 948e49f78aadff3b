/*
 * Finds the updater in the program's own folder and launches it detached, so it can outlive this
 * process.
 */
#include "zelnar2/startup/Updater.h"

#include <QProcess>
#include <QStringList>

#include "platform/os/Path.h"
#include "platform/os/ProgramFolder.h"
#include "zelnar_settings.h"

namespace startup {

rtl::Text UpdaterPath() { return os::ProgramFolder() + "torvek"; }

bool StartUpdater() {
  // True means only that the process started.
  return QProcess::startDetached(os::ToQPath(UpdaterPath()),
                                 {QString::fromLatin1(zelnar_settings::kLaunchToken)});
}

}  // namespace startup
