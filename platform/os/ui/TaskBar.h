#pragma once

class QWidget;

namespace os {

// Keeps a window that is not yet shown out of the task bar and the pager: the popup and the
// message boxes belong to the program's main window (or, before it exists, to no entry of their
// own). On X11 the window's _NET_WM_STATE says so; elsewhere the window's type is all there is.
void KeepOutOfTaskBar(QWidget* window);

}  // namespace os
