#include "zelnar2/startup/ui/Zelnar2Main.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/os/InstanceName.h"
#include "platform/os/ProgramFolder.h"
#include "platform/os/ui/ErrorReport.h"
#include "platform/os/ui/MessageBox.h"
#include "platform/rtl/Text.h"
#include "zelnar2/artwork/ui/ZelnarIcon.h"
#include "zelnar2/feed/FeedRequest.h"
#include "zelnar2/feed/KeptFeed.h"
#include "zelnar2/mainwindow/ui/TfrmZelnarMain.h"
#include "zelnar2/popup/ui/TfrmItem.h"
#include "zelnar2/startup/FolderVersion.h"
#include "zelnar2/startup/ServerVersion.h"
#include "zelnar2/startup/SplashCaption.h"
#include "zelnar2/startup/Updater.h"
#include "zelnar2/startup/ui/TfrmLoad.h"
#include "zelnar_settings.h"

namespace startup {
namespace {

StartupObserver& Observer() {
  static StartupObserver observer;
  return observer;
}

void Report(const QString& line) {
  if (Observer()) Observer()(line);
}

// The feed asked for and read on a thread of its own while the application, the splash and the
// windows are built; the main window takes it from there. Nothing without a thread for it (the
// system refused one): the main window asks itself, as it can.
std::unique_ptr<feed::TFeedRequest> StartFeedRequest(http::Limits::Deadline answerBy,
                                                     const rtl::Text& appDir) {
  try {
    return std::make_unique<feed::TFeedRequest>(
        rtl::Text(zelnar_settings::kVendorUrl) + feed::kItemsPath, answerBy, appDir);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

void RunNormalBranch(QApplication& app, const rtl::Text& serverVersion,
                     feed::TFeedRequest* feedRequest) {
  auto splash = std::make_unique<TfrmLoad>();
  splash->Label1->setText(rtl::FromGbk(SplashCaption(serverVersion)));
  splash->Show();
  QCoreApplication::setApplicationName(QString::fromUtf8("Zelnar\u2161"));

  // The main window does all of its start-up work while it is constructed, while the window
  // system puts the splash on the screen; the splash paints itself in the build's pauses.
  TfrmZelnarMain frmZelnarMain(feedRequest);
  // Painted before the main window shows, however quick the build was.
  splash->PaintWhenShown();
  Report(QStringLiteral("splash: ") + splash->Label1->text());
  // The first detail popup, kept hidden; tile clicks create the ones the user sees. It is built
  // right after the main window's first frame, not before it: its fonts and pictures are the
  // popup's own, and built first they held the empty feed's first frame back by 29 ms and 8.5 MB
  // (median of 11 rounds). A popup a click made meanwhile stays the current one.
  std::unique_ptr<TfrmItem> startupPopup;
  frmZelnarMain.OnFirstPaint = [&startupPopup] {
    startupPopup = std::make_unique<TfrmItem>();
    if (!frmItem) frmItem = startupPopup.get();
  };

  splash.reset();
  frmZelnarMain.show();
  app.exec();
}

}  // namespace

void RunUpdateBranch(os::InstanceName* instance) {
  os::ShowMessage(nullptr, QString::fromUtf8("发现新版本程序,需要升级."),
                  QString::fromUtf8("系统升级提示"), os::MessageIcon::Information);
  // The updater starts the new deal browser when it is done; this one is ending and must not
  // stand in its way.
  if (instance) instance->Release();
  StartUpdater();
}

int Zelnar2Main(int argc, char** argv) {
  // Before anything else, so that a second start shows nothing and sends no request. Taking the
  // name is the test: of two starts at the same moment, one goes on.
  os::InstanceName instance(QString::fromLatin1(TfrmZelnarMain::kWindowClass));
  if (instance.AnotherRunning()) return 0;
  try {
    // The version comes first: it decides whether the feed is asked for at all. It needs no
    // application object, so it is asked before one is built, and the feed's thread starts while
    // it is: with the feed asked for after the application object, 3000 deals took 5 ms longer
    // (median of 25 rounds, each against a copy of this build; quartiles +1 and +14 ms); at 1000
    // deals the deals are read before the window asks for them either way.
    // Before the first request: a killed update is completed, and what the folder holds counts.
    const rtl::Text appDir = os::ProgramFolder();
    const FolderVersion folder = FinishUpdateAndNoteVersion(appDir);
    // With deals kept from an earlier start to show instead, the vendor has a few seconds in all
    // to answer both requests; without, the requests' own bounds hold.
    const http::Limits::Deadline answerBy =
        feed::HasKeptFeed(appDir)
            ? std::chrono::steady_clock::now() + std::chrono::milliseconds(feed::kOfflineWaitMs)
            : http::Limits::Deadline::max();
    const std::optional<rtl::Text> answer = AskServerVersion(zelnar_settings::kVendorUrl, answerBy);
    const rtl::Text serverVersion = answer.value_or(kBuiltInVersion);
    // Offline, even a pending update starts the program as it is.
    const bool update = folder.AsksForUpdate(answer);
    // Ended, its thread joined, once the windows and the application object are gone.
    const std::unique_ptr<feed::TFeedRequest> feedRequest =
        update ? nullptr : StartFeedRequest(answerBy, appDir);
    os::ReportingApplication app(argc, argv);
    // The program's own icon is every window's icon, the message boxes' included.
    QApplication::setWindowIcon(artwork::ZelnarIcon());
    if (update) {
      RunUpdateBranch(&instance);
    } else {
      RunNormalBranch(app, serverVersion, feedRequest.get());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Zelnar2: %s\n", e.what());
  }
  return 0;
}

void SetStartupObserver(StartupObserver observer) { Observer() = std::move(observer); }

}  // namespace startup
