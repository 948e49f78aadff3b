#include "platform/os/ui/ErrorReport.h"

#include <QCoreApplication>
#include <QString>

#include "platform/os/ui/MessageBox.h"

namespace os {

void ReportError(const std::exception& error) {
  // Our errors carry UTF-8 text (paths and messages alike); broken bytes show as replacements.
  ShowMessage(nullptr, QString::fromUtf8(error.what()), QCoreApplication::applicationName(),
              MessageIcon::Error);
}

void ReportUnknownError() {
  ShowMessage(nullptr, QString::fromUtf8("未知错误"), QCoreApplication::applicationName(),
              MessageIcon::Error);
}

ReportingApplication::ReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportError(e);
  } catch (...) {
    ReportUnknownError();
  }
  // The event counts as handled: its handler ran, up to the error.
  return true;
}

}  // namespace os
