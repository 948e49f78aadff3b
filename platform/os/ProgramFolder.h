#pragma once

#include "platform/rtl/Text.h"

namespace os {

// The folder of the running executable as the kernel knows it (/proc/self/exe), ending with '/';
// neither the command line nor the working folder can point it elsewhere. Empty when unknown.
rtl::Text ExecutableFolder();

// The program folder: the executable's folder (where the system does not say, the application
// object's idea of it), or the one a test set. The picture cache lives below it and the updater
// replaces files in it. Any thread, before the application object exists too.
rtl::Text ProgramFolder();

// Tests point the program folder somewhere else; an empty text restores the real one.
void SetProgramFolderForTesting(const rtl::Text& folder);

}  // namespace os
