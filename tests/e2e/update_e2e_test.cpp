// The update path end to end: the real deal browser, updater and a deal browser of a later
// version, under a real display, a scripted vendor server on loopback and a vendor key made for
// this run. Windows are found and answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/e2e/E2eVendor.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "zelnar_settings.h"

namespace {

using testsupport::Ok;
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

  // Started with the environment of this test, changed by tweak where given.
  std::unique_ptr<QProcess> Start(
      const std::string& program, const QStringList& args,
      const std::function<void(QProcessEnvironment&)>& tweak = {}) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
    env.insert("ZELNAR_TEST_REPORT", QString::fromStdString(report()));
    env.insert("ZELNAR_TEST_UPDATE_KEY", QString::fromStdString(key_.PublicBase64()));
    if (tweak) tweak(env);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QString::fromStdString(folder_ + program), args);
    EXPECT_TRUE(p->waitForStarted(kWaitMs));
    return p;
  }
  std::unique_ptr<QProcess> StartUpdater(
      const QStringList& args = {QString::fromLatin1(zelnar_settings::kLaunchToken)},
      const std::function<void(QProcessEnvironment&)>& tweak = {}) {
    return Start("torvek", args, tweak);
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
      torvektest::FileElement(VendorUrl("/files/Zelnar2"), "Zelnar2", next) +
      torvektest::FileElement(VendorUrl("/files/readme.txt"), "doc\\readme.txt", "new readme"));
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
      torvektest::FileElement(VendorUrl("/files/readme.txt"), "readme.txt", "new readme") +
      torvektest::FileElement(VendorUrl("/files/gone"), "gone.dat", "x"));
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  ServeManifest(server, manifest, folder.key().Sign(manifest));
  server.AddConnection().ReadRequest().Send(Ok("new readme")).Close();
  server.OtherConnections().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();

  auto updater = folder.StartUpdater();
  QString box;
  ASSERT_TRUE(
      WaitFor([&] { return !(box = FindWindow(QString::fromUtf8("^系统升级提示$"))).isEmpty(); }));
  const QString updaterWindow = FindWindow(QString::fromUtf8("^Zelnar\u2161在线升级$"));
  EXPECT_FALSE(updaterWindow.isEmpty()) << "the updater's window is gone while its box shows";
  // The updater's window is a task bar entry, its box is not.
  EXPECT_FALSE(testsupport::SkipsTaskBar(updaterWindow));
  EXPECT_TRUE(testsupport::SkipsTaskBar(box));
  PressKey(box, "Return");
  ExpectCleanExit(*updater);
  EXPECT_FALSE(testsupport::Exists(folder.report())) << "the deal browser was started";
  // The file that arrived whole is not put in place either: the update is all or nothing.
  EXPECT_EQ(ReadAll(folder.folder() + "readme.txt"), QByteArray("old readme"));
  EXPECT_FALSE(testsupport::Exists(folder.folder() + "readme.txt.tmp"));
}

TEST_F(UpdateE2e, ATamperedManifestChangesNothing) {
  ProgramFolder folder;
  const std::string manifest = torvektest::Manifest(
      torvektest::FileElement(VendorUrl("/files/readme.txt"), "readme.txt", "evil readme"));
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

// Whether any process runs a program of the folder (a replaced program's path reads the same).
bool AnyRunningFrom(const std::string& folder) {
  QDir proc("/proc");
  for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
    if (exe.startsWith(QString::fromStdString(folder))) return true;
  }
  return false;
}

// A kill at any moment of a run leaves the folder all old or all new once either program has
// started again, before its first request; and the start after that is the new deal browser.
// Each case: an updater killed while the first, second or last file arrives, or between two
// renames of its commit; then a start of one program, which finishes what the kill left and
// updates or runs as the folder then says; then a start of the deal browser.
TEST_F(UpdateE2e, AKillAtAnyMomentLeavesTheFolderAllOldOrAllNew) {
  const std::string nextBrowser = ReadAll(ZELNAR2_NEXT_E2E_PROGRAM).toStdString();
  // A later updater: the same program with bytes after its end, which the loader never reads.
  const std::string nextUpdater = ReadAll(TORVEK_E2E_PROGRAM).toStdString() + "next updater";
  ASSERT_FALSE(nextBrowser.empty());
  const std::map<std::string, std::string> newBytes = {{"Zelnar2", nextBrowser},
                                                       {"torvek", nextUpdater},
                                                       {"data.dat", std::string(300 * 1024, 'd')},
                                                       {"a.dat", std::string(300 * 1024, 'a')},
                                                       {"b.dat", std::string(300 * 1024, 'b')},
                                                       {"c.dat", std::string(300 * 1024, 'c')}};
  struct Case {
    std::vector<std::string> files;
    int killWhileArriving;  // the index of the file, or -1: between the first two renames
  };
  const std::vector<std::vector<std::string>> orders = {{"Zelnar2", "torvek", "data.dat"},
                                                        {"torvek", "Zelnar2", "data.dat"},
                                                        {"a.dat", "b.dat", "c.dat"}};
  std::vector<Case> cases;
  // The deal browser's main window, not the updater's ("Zelnar\u2161在线升级").
  const QString kMainTitle = QString::fromUtf8("^Zelnar\u2161$");
  for (const auto& order : orders)
    for (int kill : {0, 1, 2, -1}) cases.push_back({order, kill});

  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    const bool browserNext = n % 2 == 0;  // which program starts after the kill
    SCOPED_TRACE(c.files[0] + " first, kill " + std::to_string(c.killWhileArriving) +
                 (browserNext ? ", then the deal browser" : ", then the updater"));
    ProgramFolder folder;
    for (const char* data : {"data.dat", "a.dat", "b.dat", "c.dat"})
      QFile(QString::fromStdString(folder.folder()) + data).open(QIODevice::WriteOnly);
    std::map<std::string, std::string> oldBytes;
    for (const std::string& f : c.files) oldBytes[f] = ReadAll(folder.folder() + f).toStdString();
    std::string children;
    for (const std::string& f : c.files)
      children += torvektest::FileElement(VendorUrl("/files/" + f), f, newBytes.at(f));
    const std::string manifest = torvektest::Manifest(children);
    const std::string signature = folder.key().Sign(manifest);

    // What the folder holds: "old", "new", or "mixed", and whether anything is left over.
    const auto state = [&] {
      int olds = 0, news = 0;
      for (const std::string& f : c.files) {
        const std::string now = ReadAll(folder.folder() + f).toStdString();
        olds += now == oldBytes[f];
        news += now == newBytes.at(f);
      }
      std::string s = olds == 3 ? "old" : news == 3 ? "new" : "mixed";
      for (const auto& [path, entry] : torvektest::Snapshot(folder.folder()))
        if (path.find(".tmp") != std::string::npos || path == "update.record") s += " +" + path;
      return s;
    };

    // One server for the whole case, answering by address. The file the kill falls on gets half
    // of its bytes the first time and nothing more; the state at each program's first request
    // is kept.
    std::atomic<bool> holding{false};
    std::atomic<int> phase{1};
    std::mutex m;
    std::vector<std::string> firstSeen;  // per phase after the kill: the state at its first request
    std::vector<std::string> fetched;    // files asked for after the kill
    ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
    server.OtherConnections().ReadRequest().SendFor([&](const std::string& head) {
      const std::string path = head.substr(4, head.find(' ', 4) - 4);
      if (phase > 1) {
        std::lock_guard<std::mutex> lock(m);
        if (static_cast<int>(firstSeen.size()) < phase - 1) firstSeen.push_back(state());
        if (path.rfind("/files/", 0) == 0) fetched.push_back(path.substr(7));
      }
      if (path == "/software/zelnar_version.php") return Ok("3.0.0.1");
      if (path == "/software/zelnar_torvek.xml") return Ok(manifest);
      if (path == "/software/zelnar_torvek.xml.sig") return Ok(signature);
      for (size_t i = 0; i < c.files.size(); ++i) {
        if (path != "/files/" + c.files[i]) continue;
        const std::string& bytes = newBytes.at(c.files[i]);
        if (phase == 1 && static_cast<int>(i) == c.killWhileArriving) {
          holding = true;
          return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" +
                 bytes.substr(0, bytes.size() / 2);
        }
        return Ok(bytes);
      }
      return ScriptedServer::Reply("404 Not Found", "");
    });

    // The run, and the kill.
    auto updater = folder.StartUpdater({QString::fromLatin1(zelnar_settings::kLaunchToken)},
                                       [&](QProcessEnvironment& env) {
                                         if (c.killWhileArriving < 0)
                                           env.insert("ZELNAR_TEST_STOP_AFTER_RENAMES", "1");
                                       });
    if (c.killWhileArriving >= 0) {
      const std::string temp = folder.folder() + c.files[c.killWhileArriving] + ".tmp";
      ASSERT_TRUE(WaitFor(
          [&] { return holding.load() && QFileInfo(QString::fromStdString(temp)).size() > 0; }));
    } else {
      ASSERT_TRUE(WaitFor([&] { return ReadAll(folder.report()).contains("renamed 1"); }));
    }
    ::kill(static_cast<pid_t>(updater->processId()), SIGKILL);
    ASSERT_TRUE(Finished(*updater));
    const std::string afterKill = state();
    if (c.killWhileArriving >= 0) {
      EXPECT_EQ(afterKill.substr(0, 3), "old") << afterKill;
    } else {
      EXPECT_NE(afterKill.find("+update.record"), std::string::npos) << afterKill;
    }
    QFile::remove(QString::fromStdString(folder.report()));

    // The next start, of one program or the other.
    phase = 2;
    std::unique_ptr<QProcess> next;
    if (browserNext) {
      next = folder.Start("Zelnar2", {});
      QString window;
      // Either it runs (the folder is new) or it asks for the update (the folder is old).
      ASSERT_TRUE(WaitFor([&] {
        return !(window = FindWindow(QString::fromUtf8("^系统升级提示$"))).isEmpty() ||
               !(window = FindWindow(kMainTitle)).isEmpty();
      }));
      if (FindWindow(kMainTitle).isEmpty()) PressKey(window, "Return");
    } else {
      next = folder.StartUpdater();
    }
    // Whatever was started goes on to the new deal browser, or nothing is; then all have ended.
    QString main;
    WaitFor(
        [&] {
          return !(main = FindWindow(kMainTitle)).isEmpty() || !AnyRunningFrom(folder.folder());
        },
        10000);
    if (!main.isEmpty()) PressKey(main, "alt+F4");
    ASSERT_TRUE(WaitFor([&] { return !AnyRunningFrom(folder.folder()); }));
    ExpectCleanExit(*next);
    {
      std::lock_guard<std::mutex> lock(m);
      ASSERT_FALSE(firstSeen.empty());
      EXPECT_TRUE(firstSeen[0] == "old" || firstSeen[0] == "new") << firstSeen[0];
      // A commit that had begun is finished by the start, not fetched again.
      if (c.killWhileArriving < 0) {
        EXPECT_EQ(fetched, std::vector<std::string>{});
      }
    }
    EXPECT_EQ(state(), "new");

    // The start after that: the new deal browser, up to date, with no update asked for.
    phase = 3;
    EXPECT_EQ(ReadAll(folder.folder() + "Zelnar2").toStdString(),
              c.files[0] == "a.dat" ? ReadAll(ZELNAR2_E2E_PROGRAM).toStdString() : nextBrowser);
    auto browser = folder.Start("Zelnar2", {});
    ASSERT_TRUE(WaitFor([&] { return !(main = FindWindow(kMainTitle)).isEmpty(); }));
    EXPECT_TRUE(FindWindow(QString::fromUtf8("^系统升级提示$")).isEmpty());
    PressKey(main, "alt+F4");
    ExpectCleanExit(*browser);
    EXPECT_EQ(state(), "new");
  }
}

// A commit stopped after any of its renames ends all new within two starts, whichever program the
// user starts and even when the next file waiting to be renamed is gone (a cleaner of temporary
// files ran): the start rolls the record forward, and with a file missing the deal browser, old
// or new, hands over to the updater, old or new, which accepts its pending release and fetches
// what is missing. Renamed in this order: the updater, a data file, the deal browser, the note.
TEST_F(UpdateE2e, AStoppedCommitEndsAllNewWithinTwoStartsWhateverWentMissing) {
  const std::string nextBrowser = ReadAll(ZELNAR2_NEXT_E2E_PROGRAM).toStdString();
  const std::string nextUpdater = ReadAll(TORVEK_NEXT_E2E_PROGRAM).toStdString();
  ASSERT_FALSE(nextBrowser.empty());
  ASSERT_FALSE(nextUpdater.empty());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"torvek", nextUpdater},
      {"data.dat", std::string(200 * 1024, 'd')},
      {"Zelnar2", nextBrowser}};
  const std::vector<std::string> renameOrder = {"torvek", "data.dat", "Zelnar2", "version.note"};
  const QString kMainTitle = QString::fromUtf8("^Zelnar\u2161$");

  for (size_t stopAfter = 1; stopAfter <= 3; ++stopAfter)
    for (bool removeNext : {false, true})
      for (bool browserFirst : {true, false}) {
        SCOPED_TRACE("stopped after rename " + std::to_string(stopAfter) +
                     (removeNext ? ", " + renameOrder[stopAfter] + ".tmp removed" : "") +
                     (browserFirst ? ", the deal browser started" : ", the updater started"));
        ProgramFolder folder;
        std::string children;
        for (const auto& [name, bytes] : files)
          children += torvektest::FileElement(VendorUrl("/files/" + name), name, bytes);
        const std::string manifest = torvektest::Manifest(children);
        const std::string signature = folder.key().Sign(manifest);
        ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
        server.OtherConnections().ReadRequest().SendFor([&](const std::string& head) {
          const std::string path = head.substr(4, head.find(' ', 4) - 4);
          if (path == "/software/zelnar_version.php") return Ok("3.0.0.1");
          if (path == "/software/zelnar_torvek.xml") return Ok(manifest);
          if (path == "/software/zelnar_torvek.xml.sig") return Ok(signature);
          for (const auto& [name, bytes] : files)
            if (path == "/files/" + name) return Ok(bytes);
          return ScriptedServer::Reply("404 Not Found", "");
        });
        const auto allNew = [&] {
          for (const auto& [name, bytes] : files)
            if (ReadAll(folder.folder() + name).toStdString() != bytes) return false;
          for (const auto& [path, entry] : torvektest::Snapshot(folder.folder()))
            if (path.find(".tmp") != std::string::npos || path == "update.record") return false;
          return ReadAll(folder.folder() + "version.note") == "3.0.0.1";
        };

        auto updater = folder.StartUpdater(
            {QString::fromLatin1(zelnar_settings::kLaunchToken)}, [&](QProcessEnvironment& env) {
              env.insert("ZELNAR_TEST_STOP_AFTER_RENAMES", QString::number(stopAfter));
            });
        ASSERT_TRUE(WaitFor([&] {
          return ReadAll(folder.report()).contains("renamed " + QByteArray::number(stopAfter));
        }));
        ::kill(static_cast<pid_t>(updater->processId()), SIGKILL);
        ASSERT_TRUE(Finished(*updater));
        QFile::remove(QString::fromStdString(folder.report()));
        if (removeNext) {
          ASSERT_TRUE(QFile::remove(
              QString::fromStdString(folder.folder() + renameOrder[stopAfter] + ".tmp")));
        }

        // Each start: the program the user starts, the box answered if it asks for the update,
        // until the deal browser's window shows or nothing runs. Done when the window is the new
        // deal browser's (its program file is the one on the disk) over a folder all new.
        bool done = false;
        for (int start = 1; start <= 2 && !done; ++start) {
          std::unique_ptr<QProcess> p;
          if (start == 1 && !browserFirst) {
            p = folder.StartUpdater();
          } else {
            p = folder.Start("Zelnar2", {});
            QString window;
            ASSERT_TRUE(WaitFor([&] {
              return !(window = FindWindow(QString::fromUtf8("^系统升级提示$"))).isEmpty() ||
                     !(window = FindWindow(kMainTitle)).isEmpty();
            }));
            if (FindWindow(kMainTitle).isEmpty()) PressKey(window, "Return");
          }
          QString main;
          WaitFor(
              [&] {
                return !(main = FindWindow(kMainTitle)).isEmpty() ||
                       !AnyRunningFrom(folder.folder());
              },
              15000);
          if (!main.isEmpty()) {
            const QString pid = Xdotool({"getwindowpid", main}).trimmed();
            const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
            done = allNew() && exe == QString::fromStdString(folder.folder() + "Zelnar2");
            PressKey(main, "alt+F4");
          }
          ASSERT_TRUE(WaitFor([&] { return !AnyRunningFrom(folder.folder()); }));
          ExpectCleanExit(*p);
        }
        EXPECT_TRUE(done) << "not all new within two starts";
        EXPECT_TRUE(allNew());
      }
}

// The updater's title bar has its system menu and close button only: the window asks the window
// manager for that through the Motif hints, which is what X11 window managers read for it. (Not
// every one obeys: openbox, which these tests run, keeps its minimise and maximise buttons on any
// resizable normal window whatever the hints say.)
TEST_F(UpdateE2e, TheUpdaterWindowAsksForACloseButtonOnly) {
  ProgramFolder folder;
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  std::atomic<bool> release{false};
  server.AddConnection().ReadRequest().WaitUntil([&] { return release.load(); }).Close();
  auto updater = folder.StartUpdater();
  QString window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = FindWindow(QString::fromUtf8("^Zelnar\u2161在线升级$"))).isEmpty();
  }));
  // flags, functions, decorations, ...
  const QStringList hints = testsupport::RunTool("xprop", {"-id", window, "_MOTIF_WM_HINTS"})
                                .section('=', 1)
                                .split(',', Qt::SkipEmptyParts);
  ASSERT_GE(hints.size(), 3) << hints.join(',').toStdString();
  bool ok = false;
  const unsigned flags = hints[0].trimmed().toUInt(&ok, 16);
  const unsigned functions = hints[1].trimmed().toUInt(&ok, 16);
  const unsigned decorations = hints[2].trimmed().toUInt(&ok, 16);
  constexpr unsigned kFunctions = 1, kDecorations = 2;
  constexpr unsigned kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
  constexpr unsigned kTitle = 8, kMenu = 16, kMinimizeButton = 32, kMaximizeButton = 64;
  EXPECT_EQ(flags & (kFunctions | kDecorations), kFunctions | kDecorations);
  EXPECT_EQ(functions & (kResize | kMove | kMinimize | kMaximize | kClose),
            kResize | kMove | kClose);
  EXPECT_EQ(decorations & (kTitle | kMenu | kMinimizeButton | kMaximizeButton), kTitle | kMenu);
  release = true;
  ExpectCleanExit(*updater);
}

TEST_F(UpdateE2e, TwoUpdatersStartedTogetherMakeOneWindowAndOneManifestRequest) {
  ProgramFolder folder;
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  std::atomic<bool> release{false};
  server.AddConnection()
      .ReadRequest()
      .WaitUntil([&] { return release.load(); })
      .Send(ScriptedServer::Reply("404 Not Found", ""))
      .Close();
  server.OtherConnections().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();
  auto first = folder.StartUpdater();
  auto second = folder.StartUpdater();
  // One of them ends at once: taking the name is the test, so there is no moment in which both
  // pass it.
  ASSERT_TRUE(WaitFor([&] {
    return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning;
  }));
  QProcess& loser = first->state() == QProcess::NotRunning ? *first : *second;
  QProcess& winner = &loser == first.get() ? *second : *first;
  ExpectCleanExit(loser);
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() >= 1; }));
  QThread::msleep(500);
  EXPECT_EQ(server.Accepted(), 1u) << "both updaters asked for the manifest";
  const QString windows =
      Xdotool({"search", "--all", "--onlyvisible", "--name", QString::fromUtf8("在线升级$")});
  EXPECT_EQ(windows.split('\n', Qt::SkipEmptyParts).size(), 1) << windows.toStdString();
  release = true;
  ExpectCleanExit(winner);
}

// A display of its own whose window manager gives new windows no focus, with another program's
// window active: the situation of desktops that prevent focus stealing.
class FocusKeepingDesktop {
 public:
  FocusKeepingDesktop() {
    int n = 70;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      ++n;
    display_ = QStringLiteral(":%1").arg(n);
    xvfb_.start("Xvfb", {display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    WaitFor([&] { return !Tool("xdpyinfo", {}).isNull(); }, kWaitMs);
    rc_.write("rc.xml",
              "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
              "  <focus><focusNew>no</focusNew><followMouse>no</followMouse></focus>\n"
              "</openbox_config>\n");
    other_.setProcessEnvironment(Environment());
    other_.start("xmessage", {"-geometry", "+0+0", "another program"});
    // The window manager, and the other program's window made active by it; on a busy machine a
    // window manager that never took over the display is started again.
    QString id;
    for (int attempt = 0; attempt < 3 && other_id_.isEmpty(); ++attempt) {
      if (wm_.state() != QProcess::NotRunning) {
        wm_.kill();
        wm_.waitForFinished(5000);
      }
      wm_.setProcessEnvironment(Environment());
      wm_.start("openbox",
                {"--replace", "--config-file", QString::fromStdString(rc_.path() + "rc.xml")});
      WaitFor(
          [&] {
            return Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains('#');
          },
          20000);
      WaitFor(
          [&] {
            // The mapped window only: no window manager activates an unmapped one.
            return !(id = Tool("xdotool", {"search", "--onlyvisible", "--name", "^xmessage$"}))
                        .isEmpty();
          },
          20000);
      id = id.section('\n', 0, 0);
      if (WaitFor(
              [&] {
                Tool("xdotool", {"windowactivate", id});
                return Tool("xdotool", {"getactivewindow"}) == id;
              },
              20000))
        other_id_ = id;
    }
  }
  ~FocusKeepingDesktop() {
    for (QProcess* p : {&other_, &wm_, &xvfb_}) {
      p->terminate();
      p->waitForFinished(5000);
    }
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    return env;
  }
  const QString& display() const { return display_; }
  const QString& otherWindow() const { return other_id_; }
  // What the desktop looks like, for a set-up that failed.
  std::string Describe() const {
    return ("openbox " + QString(wm_.state() == QProcess::Running ? "running" : "not running") +
            ", xmessage " + (other_.state() == QProcess::Running ? "running" : "not running") +
            ", WM check: " + Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}) +
            ", xmessage windows: " +
            Tool("xdotool", {"search", "--name", "^xmessage$"}).replace('\n', ' ') + ", visible: " +
            Tool("xdotool", {"search", "--onlyvisible", "--name", "^xmessage$"})
                .replace('\n', ' ') +
            ", active: " + Tool("xdotool", {"getactivewindow"}))
        .toStdString();
  }
  // A tool's output on this display; a null text when it failed.
  QString Tool(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

 private:
  QString display_;
  testsupport::TempDir rc_;
  QProcess xvfb_, wm_, other_;
  QString other_id_;
};

TEST_F(UpdateE2e, AWindowThatIsNeverActivatedStillRunsTheUpdate) {
  FocusKeepingDesktop desktop;
  // The situation this test needs is the desktop's to make; now and then, on a loaded machine,
  // openbox on a fresh Xvfb makes no window active in a minute. Then there is nothing to test.
  if (desktop.otherWindow().isEmpty())
    GTEST_SKIP() << "the desktop made no other window active: " << desktop.Describe();
  // On a busy machine the window manager may take a while to act on the activation.
  ASSERT_TRUE(WaitFor([&] {
    return desktop.Tool("xdotool", {"getactivewindow"}) == desktop.otherWindow();
  })) << "the other program's window never became active";
  ProgramFolder folder;
  const std::string next = ReadAll(ZELNAR2_NEXT_E2E_PROGRAM).toStdString();
  const std::string manifest =
      torvektest::Manifest(torvektest::FileElement(VendorUrl("/files/Zelnar2"), "Zelnar2", next));
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  ServeManifest(server, manifest, folder.key().Sign(manifest));
  server.AddConnection().ReadRequest().Send(Ok(next)).Close();
  server.OtherConnections().ReadRequest().Send(Ok("3.0.0.1")).Close();

  auto updater = folder.StartUpdater(
      {QString::fromLatin1(zelnar_settings::kLaunchToken)},
      [&](QProcessEnvironment& env) { env.insert("DISPLAY", desktop.display()); });
  // No click, no key: the run starts after the window's first paint and starts the new browser.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(folder.report()).contains("splash"); }))
      << "the update never ran";
  EXPECT_EQ(ReadAll(folder.report()), QByteArray("splash: V:3.0.0.1\n"));
  ExpectCleanExit(*updater);
  EXPECT_EQ(ReadAll(folder.folder() + "Zelnar2").toStdString(), next);
  // The new deal browser runs on that display; it ends with the display.
  QString main;
  ASSERT_TRUE(WaitFor([&] {
    return !(main = desktop.Tool("xdotool", {"search", "--onlyvisible", "--name", "^Zelnar"}))
                .isEmpty();
  }));
  desktop.Tool("xdotool", {"windowactivate", "--sync", main.section('\n', 0, 0), "key",
                           "--clearmodifiers", "alt+F4"});
  EXPECT_TRUE(WaitFor([&] {
    return desktop.Tool("xdotool", {"search", "--onlyvisible", "--name", "^Zelnar"}).isEmpty();
  }));
}

// Without a runtime folder the names live in a private folder below the temporary folder. A lock
// on it held by another process, with the names left behind by crashed instances, makes neither
// program wait: each asks its server within a second of its start.
TEST_F(UpdateE2e, AHeldLockOnTheFallbackFolderMakesNeitherProgramWait) {
  ProgramFolder folder;
  testsupport::TempDir tmp;
  const std::string fallback = tmp.path() + "zelnar-" + std::to_string(::geteuid());
  ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
  for (const char* name : {"TfrmZelnarMain", "TFrmTorvek"}) {
    const std::string path = fallback + "/" + name + "-" + std::to_string(::geteuid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);  // as a crashed instance leaves it
  }
  QProcess holder;
  holder.start("flock", {"--exclusive", QString::fromStdString(fallback), "sleep", "60"});
  ASSERT_TRUE(holder.waitForStarted());
  QThread::msleep(300);
  const auto unset = [&](QProcessEnvironment& env) {
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(tmp.path()));
  };
  ScriptedServer server(ZELNAR_E2E_VENDOR_PORT);
  server.OtherConnections().ReadRequest().Send(ScriptedServer::Reply("404 Not Found", "")).Close();
  for (const char* program : {"Zelnar2", "torvek"}) {
    SCOPED_TRACE(program);
    const size_t before = server.Accepted();
    QElapsedTimer timer;
    timer.start();
    auto p = folder.Start(program, {QString::fromLatin1(zelnar_settings::kLaunchToken)}, unset);
    ASSERT_TRUE(WaitFor([&] { return server.Accepted() > before; }, 10000))
        << "the program never asked its server";
    EXPECT_LT(timer.elapsed(), 1000);
    if (std::string(program) == "Zelnar2") {
      QString main;
      ASSERT_TRUE(WaitFor([&] { return !(main = FindWindow("^Zelnar")).isEmpty(); }));
      PressKey(main, "alt+F4");
    }
    ExpectCleanExit(*p);
  }
  holder.kill();
  holder.waitForFinished();
}

}  // namespace
