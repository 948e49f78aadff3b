#pragma once

#include <QApplication>
#include <exception>
#include <utility>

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

// The application object of both programs: every event that Qt hands to our objects (clicks,
// timers, paints, the events the anti-freeze pump delivers in the middle of a request) passes
// through notify, which reports an escaping error instead of letting it reach Qt.
class ReportingApplication : public QApplication {
 public:
  ReportingApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace os
