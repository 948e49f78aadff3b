#pragma once

#include "platform/rtl/Text.h"

namespace os {

// The folder of the running executable, ending with '/'. This is the program folder: the picture
// cache lives below it and the updater replaces files in it.
rtl::Text ProgramFolder();

// Tests point the program folder somewhere else; an empty text restores the real one.
void SetProgramFolderForTesting(const rtl::Text& folder);

}  // namespace os
