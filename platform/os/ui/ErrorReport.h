#pragma once

#include <QApplication>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace os {

// Shows an error that escaped one of our event handlers: a stop box with the error's own text,
// captioned with the application title, after which the program goes on. Errors outside
// std::exception get a generic text.
void ReportError(const std::exception& error);
void ReportUnknownError();

// Runs a handler and reports what it throws, so no exception ever unwinds through Qt's event
// loop (Qt does not support that). For code that Qt calls outside an event, such as a slot run
// from a direct signal inside our own code.
template <typename F>
void Guarded(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (const std::exception& e) {
    ReportError(e);
  } catch (...) {
    ReportUnknownError();
  }
}

namespace detail {
// The command line the application object is made with: the program's own, plus the window
// platform the desktop calls for (PreferredPlatform), if any. Lives as long as the application,
// which keeps referring to it.
struct PlatformArguments {
  PlatformArguments(int argc, char** argv);
  std::vector<std::string> texts;
  std::vector<char*> argv;
  int argc = 0;
};
}  // namespace detail

// The application object of both programs: every event that Qt hands to our objects (clicks,
// timers, paints, the events the anti-freeze pump delivers in the middle of a request) passes
// through notify, which reports an escaping error instead of letting it reach Qt. On a Wayland
// session with an X display it runs on the X11 platform, so that windows stay where the programs
// put them; the choice is made on its command line, not in the environment that the programs it
// starts (the updater, the web browser) would inherit.
class ReportingApplication : private detail::PlatformArguments, public QApplication {
 public:
  ReportingApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace os
