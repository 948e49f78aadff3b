#pragma once

#include <QIcon>

namespace artwork {

// The deal browser's icon (MAINICON): a crimson rounded square bearing a cream "Z", 48x48 with
// alpha. For the main window and the splash; the Linux launcher entry installs the same file.
QIcon ZelnarIcon();

}  // namespace artwork
