#pragma once

#include <QString>
#include <functional>

namespace os {
class InstanceName;
}

namespace startup {

// The deal browser's whole run, from the single-instance test to the end of the message loop.
// Always returns 0.
int Zelnar2Main(int argc, char** argv);

// The update branch: tells the user that a new version is needed, gives up the instance name (if
// one is held) and starts the updater. A missing updater is not reported.
void RunUpdateBranch(os::InstanceName* instance = nullptr);

// Start-up reports what the splash shows to an observer, if one is set. The end-to-end tests set
// one in their own copy of the program; the program itself does not.
using StartupObserver = std::function<void(const QString& line)>;
void SetStartupObserver(StartupObserver observer);

}  // namespace startup
