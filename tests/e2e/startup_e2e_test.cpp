// The deal browser's start, end to end: the real program under a real display, a scripted vendor
// server on loopback, a stand-in updater in the program folder, and the window manager's own
// windows found and answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/os/ui/SingleInstance.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar_settings.h"

namespace {

using testsupport::ReadAll;
using testsupport::ScriptedServer;

constexpr int kWaitMs = 60000;

bool WaitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  return true;
}

// Runs xdotool with the arguments; its standard output, or nothing when it failed.
QString Xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first visible window of the process whose title matches the pattern.
QString FindWindow(qint64 pid, const QString& titlePattern) {
  return Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                  titlePattern})
      .section('\n', 0, 0);
}

void PressKey(const QString& window, const QString& key) {
  Xdotool({"windowactivate", "--sync", window});
  Xdotool({"key", "--clearmodifiers", key});
}

// A program folder with a blank in its path, holding the test copy of the deal browser and,
// if asked, a stand-in updater that records its arguments; plus a private runtime folder that
// holds the single-instance socket.
class ProgramFolder {
 public:
  explicit ProgramFolder(bool withUpdater) {
    folder_ = root_.path() + "program folder/";
    QFile::copy(ZELNAR2_E2E_PROGRAM, QString::fromStdString(root_.file("program folder/Zelnar2")));
    ::chmod(program().c_str(), 0755);
    if (withUpdater) {
      root_.write("program folder/torvek",
                  "#!/bin/sh\n"
                  "out=\"$(dirname \"$0\")/torvek-argv.txt\"\n"
                  "printf '%s\\n' \"$#\" \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
      ::chmod((folder_ + "torvek").c_str(), 0755);
    }
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
  }

  std::string program() const { return folder_ + "Zelnar2"; }
  std::string updaterRecord() const { return folder_ + "torvek-argv.txt"; }
  std::string report(int n) const { return root_.path() + "report" + std::to_string(n) + ".txt"; }
  const std::string& runtime() const { return runtime_; }

  // Starts the program; n tells apart the reports of several instances.
  std::unique_ptr<QProcess> Start(int n = 1) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(report(n)));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QString::fromStdString(program()), {});
    EXPECT_TRUE(p->waitForStarted(kWaitMs));
    return p;
  }

 private:
  testsupport::TempDir root_;
  std::string folder_;
  std::string runtime_;
};

bool Finished(QProcess& p) {
  return WaitFor([&] { return p.state() == QProcess::NotRunning; });
}

void ExpectCleanExit(QProcess& p) {
  ASSERT_TRUE(Finished(p));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// The first window the program shows: its main window or the update box, whichever comes.
struct FirstWindow {
  QString id;
  bool updateBox = false;
};

FirstWindow WaitForFirstWindow(QProcess& p) {
  FirstWindow w;
  WaitFor([&] {
    w.id = FindWindow(p.processId(), "^Zelnar");
    if (w.id.isEmpty()) {
      w.id = FindWindow(p.processId(), QString::fromUtf8("^系统升级提示$"));
      w.updateBox = !w.id.isEmpty();
    }
    return !w.id.isEmpty() || p.state() == QProcess::NotRunning;
  });
  return w;
}

// Waits for the main window, then closes it as a user would.
void CloseMainWindow(QProcess& p) {
  const FirstWindow w = WaitForFirstWindow(p);
  ASSERT_FALSE(w.id.isEmpty()) << "the program showed no window";
  ASSERT_FALSE(w.updateBox) << "the update box came instead of the main window";
  PressKey(w.id, "alt+F4");
  ExpectCleanExit(p);
}

// Waits for the update box and answers it.
void AnswerUpdateBox(QProcess& p, const std::function<void()>& beforeAnswer = {}) {
  const FirstWindow w = WaitForFirstWindow(p);
  ASSERT_FALSE(w.id.isEmpty()) << "the program showed no window";
  ASSERT_TRUE(w.updateBox) << "the main window came instead of the update box";
  if (beforeAnswer) beforeAnswer();
  PressKey(w.id, "Return");
  ExpectCleanExit(p);
}

bool InstanceVisible(const ProgramFolder& folder) {
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.runtime()));
  return os::InstanceRunning(QStringLiteral("TfrmZelnarMain"));
}

class StartupE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";
  }
};

struct VersionCase {
  const char* name;
  std::optional<std::string> reply;  // nothing: no server listens
  bool update;
  const char* splash;  // the splash label on a normal start
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionReplies : public StartupE2e, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionReplies, LeadToNormalStartOrUpdate) {
  const VersionCase& c = GetParam();
  std::unique_ptr<ScriptedServer> vendor;
  if (c.reply) {
    vendor = std::make_unique<ScriptedServer>(ZELNAR_E2E_VENDOR_PORT);
    vendor->AnswerEveryConnection(*c.reply);
  }
  ProgramFolder folder(/*withUpdater=*/true);
  auto p = folder.Start();

  if (c.update) {
    AnswerUpdateBox(*p, [&] {
      // Nothing starts before the user has answered the box.
      EXPECT_FALSE(testsupport::Exists(folder.updaterRecord()));
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return testsupport::Exists(folder.updaterRecord()); }))
        << "the updater was not started";
    EXPECT_EQ(ReadAll(folder.updaterRecord()),
              QByteArray("1\n") + zelnar_settings::kLaunchToken + "\n");
    EXPECT_FALSE(testsupport::Exists(folder.report(1))) << "no splash in the update branch";
  } else {
    CloseMainWindow(*p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ReadAll(folder.report(1)), QByteArray("splash: ") + c.splash + "\n");
    EXPECT_FALSE(testsupport::Exists(folder.updaterRecord()));
  }
  if (vendor) {
    const auto requests = vendor->Requests();
    ASSERT_GE(requests.size(), 1u);
    // The update branch creates no window, so it never asks for the feed.
    ASSERT_LE(requests.size(), c.update ? 1u : 2u);
    EXPECT_EQ(requests[0].rfind("GET /software/zelnar_version.php HTTP/1.1\r\n", 0), 0u)
        << requests[0];
    // After it, only the deal feed that the main window asks for as it is created.
    for (size_t i = 1; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].rfind("GET /software/zelnar2_items.php HTTP/1.1\r\n", 0), 0u)
          << requests[i];
  }
}

std::string Ok(const std::string& body) { return ScriptedServer::Reply("200 OK", body); }

INSTANTIATE_TEST_SUITE_P(
    Table, VersionReplies,
    ::testing::Values(
        VersionCase{"Equal", Ok("3.0.0.0"), false, "V:3.0.0.0"},
        VersionCase{"LaterLastDigit", Ok("3.0.0.1"), true, nullptr},
        VersionCase{"LaterShorter", Ok("3.1"), true, nullptr},
        VersionCase{"LaterOneDigit", Ok("4"), true, nullptr},
        VersionCase{"LaterByBytes", Ok("3.0.1"), true, nullptr},
        VersionCase{"EarlierPrefix", Ok("3.0.0"), false, "V:3.0.0"},
        VersionCase{"Earlier", Ok("2.9.9.9"), false, "V:2.9.9.9"},
        VersionCase{"EarlierByBytes", Ok("10.0.0"), false, "V:10.0.0"},
        VersionCase{"OverSevenBytes", Ok("3.0.0.10"), false, "V:3.0.0.0"},
        VersionCase{"TrailingLineBreak", Ok("3.0.0.0\r\n"), false, "V:3.0.0.0"},
        VersionCase{"EmptyBody", Ok(""), false, "V:"},
        VersionCase{"NotFound", ScriptedServer::Reply("404 Not Found", "4.0"), false, "V:3.0.0.0"},
        VersionCase{"ServerError", ScriptedServer::Reply("500 Internal Server Error", "4.0"), false,
                    "V:3.0.0.0"},
        VersionCase{"Redirect",
                    ScriptedServer::Reply("302 Found", "4.0", "Location: /software/new.php\r\n"),
                    false, "V:3.0.0.0"},
        VersionCase{"Unreachable", std::nullopt, false, "V:3.0.0.0"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(StartupE2e, UpdateWithoutUpdaterShowsTheBoxAndEnds) {
  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.AnswerEveryConnection(Ok("9"));
  ProgramFolder folder(/*withUpdater=*/false);
  auto p = folder.Start();
  AnswerUpdateBox(*p);
}

TEST_F(StartupE2e, SecondInstanceEndsAtOnceWithoutARequest) {
  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.AnswerEveryConnection(Ok("3.0.0.0"));
  ProgramFolder folder(/*withUpdater=*/true);
  auto first = folder.Start(1);
  ASSERT_TRUE(WaitFor([&] { return InstanceVisible(folder); }));
  // The version, then the feed that the main window asks for as it is created.
  const size_t before = vendor.Requests().size();
  ASSERT_GE(before, 1u);

  auto second = folder.Start(2);
  ExpectCleanExit(*second);
  EXPECT_EQ(vendor.Requests().size(), before) << "the second instance asked for the version";
  EXPECT_FALSE(testsupport::Exists(folder.report(2))) << "the second instance showed a splash";
  EXPECT_EQ(first->state(), QProcess::Running);

  CloseMainWindow(*first);
  // Once the first has ended, a new start is not refused.
  EXPECT_FALSE(InstanceVisible(folder));
}

TEST_F(StartupE2e, CrashedInstanceDoesNotBlockTheNextStart) {
  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.AnswerEveryConnection(Ok("3.0.0.0"));
  ProgramFolder folder(/*withUpdater=*/true);
  auto crashed = folder.Start(1);
  ASSERT_TRUE(WaitFor([&] { return InstanceVisible(folder); }));
  ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  ASSERT_TRUE(Finished(*crashed));

  auto next = folder.Start(2);
  CloseMainWindow(*next);
  EXPECT_EQ(ReadAll(folder.report(2)), QByteArray("splash: V:3.0.0.0\n"));
}

}  // namespace
