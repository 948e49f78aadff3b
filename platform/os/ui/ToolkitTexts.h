#pragma once

class QCoreApplication;

namespace os {

// Makes the toolkit's own texts (its boxes' buttons, its context menus) Chinese like every other
// text of the programs, whatever the user's locale: its Chinese translation is built into the
// program and installed on app. Nothing happens when it cannot be read.
void LoadToolkitTexts(QCoreApplication& app);

}  // namespace os
