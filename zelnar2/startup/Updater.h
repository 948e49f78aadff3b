#pragma once

#include "platform/rtl/Text.h"

namespace startup {

// The updater's executable: "torvek" in the folder of the running deal browser.
rtl::Text UpdaterPath();

// Starts the updater with the launch token as its only argument, as an argument vector (no shell,
// so blanks or quotes in the folder path cannot split or change the command), and does not wait
// for it. False when it could not be started, e.g. because the file is missing.
bool StartUpdater();

}  // namespace startup
