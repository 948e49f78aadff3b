// Which window platform the programs ask for: X11 through Xwayland on a Wayland session when an X
// display answers, the user's own choice always, Qt's own choice otherwise.
#include "platform/os/DesktopPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PreferredPlatform, Table) {
  struct Case {
    const char* name;
    std::string qpa, wayland, session, display;
    bool xAnswers;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Wayland session with Xwayland", "", "wayland-0", "wayland", ":0", true, "xcb"},
      {"Wayland display without a session type", "", "wayland-1", "", ":1", true, "xcb"},
      {"session type alone", "", "", "wayland", ":0", true, "xcb"},
      {"the user's own choice wins", "wayland", "wayland-0", "wayland", ":0", true, ""},
      {"the user's own choice of X11 is left to Qt", "xcb", "wayland-0", "wayland", ":0", true, ""},
      {"no X display named", "", "wayland-0", "wayland", "", true, ""},
      {"an X display that does not answer", "", "wayland-0", "wayland", ":9", false, ""},
      {"an X11 session", "", "", "x11", ":0", true, ""},
      {"no display at all", "", "", "", "", false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const os::DesktopEnvironment env{c.qpa, c.wayland, c.session, c.display,
                                     [&](const std::string& d) {
                                       asked.push_back(d);
                                       return c.xAnswers;
                                     }};
    EXPECT_EQ(os::PreferredPlatform(env), c.expected) << c.name;
    for (const std::string& d : asked) EXPECT_EQ(d, c.display) << c.name;
  }
}

TEST(PreferredPlatform, ADisplayThatCannotAnswerIsNotWaitedFor) {
  // A display number nobody serves, and one on a host that does not exist.
  for (const char* display : {":65001", "unix:65002.0", "no-such-host.invalid:0", "garbage"}) {
    os::DesktopEnvironment env = os::CurrentDesktopEnvironment();
    env.qpaPlatform.clear();
    env.waylandDisplay = "wayland-0";
    env.display = display;
    EXPECT_EQ(os::PreferredPlatform(env), "") << display;
  }
}

}  // namespace
