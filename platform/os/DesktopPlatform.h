#pragma once

#include <functional>
#include <string>

namespace os {

// What decides the window system a program runs on.
struct DesktopEnvironment {
  std::string qpaPlatform;     // QT_QPA_PLATFORM: the user's own choice, when not empty
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string display;         // DISPLAY
  // Whether an X server answers at that display name.
  std::function<bool(const std::string& display)> xReachable;
};

// The Qt platform to ask for, or empty for Qt's own choice. The programs place every window
// themselves (splash, main window and updater centred, the popup over the main window), and a
// Wayland client cannot place its top-level windows: so on a Wayland session they take the X11
// platform through Xwayland when an X display answers. The user's own QT_QPA_PLATFORM always
// wins, and without an X display they run natively as they can.
std::string PreferredPlatform(const DesktopEnvironment& env);

// The environment of this process, with a reachability test that connects to the display's
// local socket (or its TCP port for a display on another host) without waiting long.
DesktopEnvironment CurrentDesktopEnvironment();

}  // namespace os
