// The update path end to end: the real deal browser, updater and a deal browser of a later
// version, under a real display, a scripted vendor server on loopback and a vendor key made for
// this run. Windows are found and answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "zelnar_settings.h"

namespace {

using testsupport::ReadAll;
using testsupport::ScriptedServer;

using testsupport::kWaitMs;
using testsupport::WaitFor;
using testsupport::Xdotool;

// The first visible window whose title matches, of any process of this session's display.
QString FindWindow(const QString& titlePattern) {
  return Xdotool({"search", "--all", "--onlyvisible", "--name", titlePattern}).section('\n', 0, 0);
}

void PressKey(const QString& window, const QString& key) {
  Xdotool({"windowactivate", "--sync", window});
  Xdotool({"key", "--clearmodifiers", key});
}

std::string Ok(const std::string& body) { return ScriptedServer::Reply("200 OK", body); }

// A program folder with a blank in its path holding the old deal browser and the updater, a
// private runtime folder for the single-instance sockets, and the vendor's key for this run.
class ProgramFolder {
 public:
  ProgramFolder() {
    folder_ = root_.path() + "program folder/";
    Install(ZELNAR2_E2E_PROGRAM, "Zelnar2");
    Install(TORVEK_E2E_PROGRAM, "torvek");
    root_.write("program folder/readme.txt", "old readme");
    runtime_ = root_.path() + "runtime";
    ::mkdir(runtime_.c_str(), 0700);
  }

  const std::string& folder() const { return folder_; }
  std::string report() const { return root_.path() + "report.txt"; }
  const torvektest::VendorKey& key() const { return key_; }

  std::unique_ptr<QProcess> Start(const std::string& program, const QStringList& args) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(report()));
    env.insert("ZELNAR_TEST_UPDATE_KEY", QString::fromStdString(key_.PublicBase64()));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QString::fromStdString(folder_ + program), args);
    EXPECT_TRUE(p->waitForStarted(kWaitMs));
    return p;
  }
  std::unique_ptr<QProcess> StartUpdater(const QStringList& args = {
                                             QString::fromLatin1(zelnar_settings::kLaunchToken)}) {
    return Start("torvek", args);
  }

 private:
  void Install(const char* from, const std::string& name) {
    QFile::copy(from, QString::fromStdString(root_.file("program folder/" + name)));
    ::chmod((folder_ + name).c_str(), 0755);
  }

  testsupport::TempDir root_;
  std::string folder_;
  std::string runtime_;
  torvektest::VendorKey key_;
};

bool Finished(QProcess& p, int ms = kWaitMs) {
  return WaitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
}

void ExpectCleanExit(QProcess& p) {
  ASSERT_TRUE(Finished(p));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// Adds the manifest and its signature to the server's scripts, each on a connection of its own.
void ServeManifest(ScriptedServer& server, const std::string& manifest, const std::string& sig) {
  server.AddConnection().ReadRequest().Send(Ok(manifest)).Close();
  server.AddConnection().ReadRequest().Send(Ok(sig)).Close();
}

std::string Url(const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(ZELNAR_E2E_VENDOR_PORT) + target;
}

class UpdateE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";
  }
};

TEST_F(UpdateE2e, DealBrowserHandsOverAndTheNewOneShowsItsVersion) {
  ProgramFolder folder;
  const std::string next = ReadAll(ZELNAR2_NEXT_E2E_PROGRAM).toStdString();
  ASSERT_FALSE(next.empty());
  const std::string manifest = torvektest::Manifest(
      torvektest::FileElement(Url("/files/Zelnar2"), "Zelnar2", next) +
      torvektest::FileElement(Url("/files/readme.txt"), "doc\\readme.txt", "new readme"));
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  server.AddConnection().ReadRequest().Send(Ok("3.0.0.1")).Close();  // old browser: newer exists
  ServeManifest(server, manifest, folder.key().Sign(manifest));
  server.AddConnection().ReadRequest().Send(Ok(next)).Close();
  server.AddConnection().ReadRequest().Send(Ok("new readme")).Close();
  server.AddConnection().ReadRequest().Send(Ok("3.0.0.1")).Close();  // new browser: up to date
  server.OtherConnections().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();

  auto old = folder.Start("Zelnar2", {});
  QString box;
  ASSERT_TRUE(
      WaitFor([&] { return !(box = FindWindow(QString::fromUtf8("^系统升级提示$"))).isEmpty(); }));
  PressKey(box, "Return");
  ExpectCleanExit(*old);

  // The updater runs, the new browser starts and shows its own version on the splash.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(folder.report()).contains("splash"); }))
      << "the new deal browser did not start";
  EXPECT_EQ(ReadAll(folder.report()), QByteArray("splash: V:3.0.0.1\n"));
  EXPECT_EQ(ReadAll(folder.folder() + "Zelnar2").toStdString(), next);
  EXPECT_EQ(ReadAll(folder.folder() + "doc/readme.txt"), QByteArray("new readme"));
  struct stat st;
  ASSERT_EQ(::stat((folder.folder() + "Zelnar2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The updater has ended; the new browser's main window is the one left to close.
  ASSERT_TRUE(WaitFor([&] { return FindWindow(QString::fromUtf8("在线升级$")).isEmpty(); }));
  QString main;
  ASSERT_TRUE(WaitFor([&] { return !(main = FindWindow("^Zelnar")).isEmpty(); }));
  PressKey(main, "alt+F4");
  EXPECT_TRUE(WaitFor([&] { return FindWindow("^Zelnar").isEmpty(); }));
  const auto requests = server.Requests();
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests[1].rfind("GET /software/zelnar_torvek.xml HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[2].rfind("GET /software/zelnar_torvek.xml.sig HTTP/1.1\r\n", 0), 0u);
}

TEST_F(UpdateE2e, AFailingFileShowsTheBoxAndStartsNothing) {
  ProgramFolder folder;
  const std::string manifest = torvektest::Manifest(
      torvektest::FileElement(Url("/files/readme.txt"), "readme.txt", "new readme") +
      torvektest::FileElement(Url("/files/gone"), "gone.dat", "x"));
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  ServeManifest(server, manifest, folder.key().Sign(manifest));
  server.AddConnection().ReadRequest().Send(Ok("new readme")).Close();
  server.OtherConnections().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();

  auto updater = folder.StartUpdater();
  QString box;
  ASSERT_TRUE(
      WaitFor([&] { return !(box = FindWindow(QString::fromUtf8("^系统升级提示$"))).isEmpty(); }));
  EXPECT_FALSE(FindWindow(QString::fromUtf8("^Zelnar\u2161在线升级$")).isEmpty())
      << "the updater's window is gone while its box shows";
  PressKey(box, "Return");
  ExpectCleanExit(*updater);
  EXPECT_FALSE(testsupport::Exists(folder.report())) << "the deal browser was started";
  EXPECT_EQ(ReadAll(folder.folder() + "readme.txt"), QByteArray("new readme"));
}

TEST_F(UpdateE2e, ATamperedManifestChangesNothing) {
  ProgramFolder folder;
  const std::string manifest = torvektest::Manifest(
      torvektest::FileElement(Url("/files/readme.txt"), "readme.txt", "evil readme"));
  const std::string signedOriginal = folder.key().Sign(manifest + "<!-- the vendor's -->");
  const auto before = torvektest::Snapshot(folder.folder());
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  ServeManifest(server, manifest, signedOriginal);
  server.OtherConnections().ReadRequest().Send(Ok("evil readme")).Close();

  auto updater = folder.StartUpdater();
  ExpectCleanExit(*updater);
  EXPECT_EQ(server.Requests().size(), 2u) << "a file was fetched";
  EXPECT_EQ(torvektest::Snapshot(folder.folder()), before);
  EXPECT_FALSE(testsupport::Exists(folder.report()));
}

TEST_F(UpdateE2e, WrongTokensAndASecondUpdaterEndAtOnceWithoutAWindow) {
  ProgramFolder folder;
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  const std::string token = zelnar_settings::kLaunchToken;
  std::string lower = token;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const QStringList& args : {QStringList{}, QStringList{QString::fromStdString(lower)},
                                  QStringList{QString::fromStdString(token + "x")},
                                  QStringList{QString::fromStdString(" " + token)},
                                  QStringList{"", QString::fromStdString(token)}}) {
    SCOPED_TRACE(args.join('|').toStdString());
    auto p = folder.StartUpdater(args);
    ExpectCleanExit(*p);
  }
  EXPECT_EQ(server.Accepted(), 0u) << "a refused updater asked the server";

  // A first updater, held in the middle of its manifest; a second one with the right token ends.
  std::atomic<bool> release{false};
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<UPDATE>")
      .WaitUntil([&] { return release.load(); })
      .Close();
  auto first = folder.StartUpdater({QString::fromStdString(token), "extra", "arguments"});
  QString window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = FindWindow(QString::fromUtf8("^Zelnar\u2161在线升级$"))).isEmpty();
  }));
  auto second = folder.StartUpdater();
  ExpectCleanExit(*second);
  EXPECT_EQ(server.Accepted(), 1u);
  release = true;
  ExpectCleanExit(*first);
}

TEST_F(UpdateE2e, KilledMidRunLeavesEveryTargetOldOrNew) {
  ProgramFolder folder;
  const std::string big(4 << 20, 'n');
  const std::string oldZelnar = ReadAll(folder.folder() + "Zelnar2").toStdString();
  const std::string manifest = torvektest::Manifest(
      torvektest::FileElement(Url("/files/readme.txt"), "readme.txt", "new readme") +
      torvektest::FileElement(Url("/files/Zelnar2"), "Zelnar2", big));
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  ServeManifest(server, manifest, folder.key().Sign(manifest));
  server.AddConnection().ReadRequest().Send(Ok("new readme")).Close();
  std::atomic<bool> midway{false};
  std::atomic<bool> release{false};
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" +
            big.substr(0, big.size() / 2))
      .WaitUntil([&] {
        midway = true;
        return release.load();
      })
      .Close();

  auto updater = folder.StartUpdater();
  ASSERT_TRUE(WaitFor([&] { return midway.load(); }));
  // Give the updater a moment to write what it has received.
  QThread::msleep(300);
  ::kill(static_cast<pid_t>(updater->processId()), SIGKILL);
  ASSERT_TRUE(Finished(*updater));
  release = true;

  EXPECT_EQ(ReadAll(folder.folder() + "readme.txt"), QByteArray("new readme"));
  EXPECT_EQ(ReadAll(folder.folder() + "Zelnar2").toStdString(), oldZelnar)
      << "the deal browser is torn";
  EXPECT_FALSE(testsupport::Exists(folder.report()));
}

}  // namespace
