#include "torvek/ui/TorvekMain.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/os/InstanceName.h"
#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/ErrorReport.h"
#include "torvek/THttpObj.h"
#include "torvek/ui/TFrmTorvek.h"
#include "torvek/ui/TorvekIcon.h"
#include "zelnar_settings.h"

namespace torvek {

int TorvekMain(int argc, char** argv, const rtl::Text& updateKey,
               std::function<void(size_t)> afterRename) {
  // From the kernel's record of this executable, before anything else can change the view.
  const rtl::Text appDir = os::ExecutableFolder();
  // A running updater is left alone, whatever this one was given.
  if (os::InstanceRunning(QString::fromLatin1(TFrmTorvek::kWindowClass))) return 0;
  // Only the deal browser starts the updater: the first argument must be the token exactly.
  const char* token = argc > 1 ? argv[1] : "";
  if (std::strcmp(token, zelnar_settings::kLaunchToken) != 0) return 0;
  // Taking the name is the test that counts: of two updaters started at the same moment, one
  // runs. A start without the token never holds it, so it cannot turn the real one away.
  const os::InstanceName instance(QString::fromLatin1(TFrmTorvek::kWindowClass));
  if (instance.AnotherRunning()) return 0;
  if (appDir.empty()) return 0;
  try {
    os::ReportingApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161在线升级"));
    QApplication::setWindowIcon(artwork::TorvekIcon());
    TProcessStarter starter;
    TFrmTorvek FrmTorvek({appDir, zelnar_settings::kVendorUrl, updateKey,
                          zelnar_settings::kBuiltInVersion, std::move(afterRename)},
                         starter);
    // Shown, and activated as the desktop sees fit: one that keeps the focus where the user has it
    // leaves the window inactive, and the run then starts after its first paint.
    FrmTorvek.show();
    app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torvek: %s\n", e.what());
  }
  return 0;
}

}  // namespace torvek
