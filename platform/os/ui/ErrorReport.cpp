#include "platform/os/ui/ErrorReport.h"

#include <QCoreApplication>
#include <QString>

#include "platform/os/DesktopPlatform.h"
#include "platform/os/ui/MessageBox.h"
#include "platform/os/ui/ToolkitTexts.h"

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

namespace detail {

PlatformArguments::PlatformArguments(int argc, char** argv) {
  bool chosen = false;  // the user's own -platform wins too
  for (int i = 0; i < argc; ++i) {
    texts.emplace_back(argv[i]);
    chosen = chosen || texts.back() == "-platform" || texts.back().rfind("-platform=", 0) == 0;
  }
  const std::string platform =
      chosen ? std::string() : PreferredPlatform(CurrentDesktopEnvironment());
  if (!platform.empty()) {
    texts.emplace_back("-platform");
    texts.push_back(platform);
  }
  for (std::string& t : texts) this->argv.push_back(t.data());
  this->argv.push_back(nullptr);
  this->argc = static_cast<int>(texts.size());
}

}  // namespace detail

ReportingApplication::ReportingApplication(int& argc, char** argv)
    : detail::PlatformArguments(argc, argv),
      QApplication(detail::PlatformArguments::argc, detail::PlatformArguments::argv.data()) {
  LoadToolkitTexts(*this);
}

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
