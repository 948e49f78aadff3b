// The deal browser's start, end to end: the real program under a real display, a scripted vendor
// server on loopback, a stand-in updater in the program folder, and the window manager's own
// windows found and answered with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/os/InstanceName.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatNumber.h"
#include "platform/rtl/LocaleConvert.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "zelnar_settings.h"

namespace {

using testsupport::Ok;
using testsupport::ReadAll;
using testsupport::ScriptedServer;

using testsupport::kWaitMs;
using testsupport::WaitFor;
using testsupport::Xdotool;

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
  explicit ProgramFolder(bool withUpdater, const std::string& name = "program folder") {
    folder_ = root_.path() + name + "/";
    QFile::copy(ZELNAR2_E2E_PROGRAM, QString::fromStdString(root_.file(name + "/Zelnar2")));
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
  const std::string& folder() const { return folder_; }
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
  EXPECT_FALSE(testsupport::SkipsTaskBar(w.id)) << "the main window is a task bar entry";
  PressKey(w.id, "alt+F4");
  ExpectCleanExit(p);
}

// Waits for the update box and answers it.
void AnswerUpdateBox(QProcess& p, const std::function<void()>& beforeAnswer = {}) {
  const FirstWindow w = WaitForFirstWindow(p);
  ASSERT_FALSE(w.id.isEmpty()) << "the program showed no window";
  ASSERT_TRUE(w.updateBox) << "the main window came instead of the update box";
  EXPECT_TRUE(testsupport::SkipsTaskBar(w.id)) << "the box is no task bar entry";
  if (beforeAnswer) beforeAnswer();
  PressKey(w.id, "Return");
  ExpectCleanExit(p);
}

bool InstanceVisible(const ProgramFolder& folder) {
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.runtime()));
  return os::InstanceRunning(QStringLiteral("TfrmZelnarMain"));
}

// The process that listens on the single-instance socket, or 0 when none does.
pid_t NameHolder(const ProgramFolder& folder) {
  const std::string path = folder.runtime() + "/TfrmZelnarMain-" +
                           std::to_string(static_cast<unsigned long>(::getuid()));
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return 0;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  pid_t pid = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
  }
  ::close(fd);
  return pid;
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
  // Visible from its start on; its requests are all made once its main window shows.
  ASSERT_TRUE(WaitFor([&] { return InstanceVisible(folder); }));
  ASSERT_TRUE(WaitFor([&] { return !FindWindow(first->processId(), "^Zelnar").isEmpty(); }));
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

// A small JPEG, as a picture server sends it.
std::string Jpeg() {
  QImage image(250, 250, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "jpg");
  return bytes.toStdString();
}

// A feed of one deal whose picture lives at picture, its numbers and date written the way the
// user's regional settings read them (the program runs under the same settings as this test).
std::string OneDealFeed(const std::string& picture) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><items><item><nick>n</nick>"
         "<short_title>t</short_title><full_title>f</full_title><price>" +
         rtl::FormatFixed(29.9, 2) + "</price><sprice>" + rtl::FormatFixed(59.8, 2) +
         "</sprice><num_iid>1</num_iid><itemurl>http://item/1</itemurl><sales_num>1</sales_num>"
         "<stock>5</stock><imagefile>" +
         picture + "</imagefile><stop_time>" +
         rtl::FromGbk(rtl::DateTimeToStr(rtl::Now() + 1)).toStdString() +
         "</stop_time></item></items>";
}

// Every .jpg below folder, with paths relative to it.
QStringList CachedPictures(const std::string& folder) {
  QStringList found;
  QDirIterator it(QString::fromStdString(folder), {QStringLiteral("*.jpg")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(QString::fromStdString(folder)).relativeFilePath(it.next());
  return found;
}

// The third request asked for the deal's picture at /pic/1.jpg, and the cache holds that picture
// and nothing else.
void ExpectOnlyThePictureCached(const ScriptedServer& vendor, const std::string& folder,
                                const std::string& jpeg) {
  ASSERT_GE(vendor.Requests().size(), 3u);
  EXPECT_EQ(vendor.Request(2).rfind("GET /pic/1.jpg_250x250.jpg HTTP/1.1\r\n", 0), 0u);
  const QStringList cached = CachedPictures(folder);
  ASSERT_EQ(cached.size(), 1) << cached.join(' ').toStdString();
  EXPECT_TRUE(cached[0].startsWith("image/")) << cached[0].toStdString();
  EXPECT_TRUE(cached[0].endsWith("_250x250.jpg")) << cached[0].toStdString();
  EXPECT_EQ(ReadAll(folder + cached[0].toStdString()).toStdString(), jpeg);
}

TEST_F(StartupE2e, ProgramFolderWithABackslashKeepsItsCache) {
  // The version, the feed, then the deal's picture, one connection each.
  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  const std::string picture = vendor.Url("/pic/1.jpg");
  vendor.AddConnection().ReadRequest().Send(Ok("3.0.0.0"));
  vendor.AddConnection().ReadRequest().Send(Ok(OneDealFeed(picture)));
  vendor.AddConnection().ReadRequest().Send(Ok(Jpeg()));
  ProgramFolder folder(/*withUpdater=*/true, "a\\b");
  // A picture of a deal that is gone, for the clean-up to find.
  const QString stale = QString::fromStdString(folder.folder() + "image/stale_250x250.jpg");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.folder() + "image")));
  {
    QFile f(stale);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto p = folder.Start();
  CloseMainWindow(*p);
  if (HasFatalFailure()) return;

  ExpectOnlyThePictureCached(vendor, folder.folder(), Jpeg());
  EXPECT_FALSE(QFile::exists(stale)) << "the clean-up did not find the cache";
}

// A picture whose download the program did not live to finish is not taken for the picture: the
// next start fetches it whole and shows it, and what the first one left is gone.
TEST_F(StartupE2e, APictureCutShortByAKillIsFetchedAgain) {
  // A picture of noise, so that half of it is more than the file's write buffer holds.
  QImage noise(250, 250, QImage::Format_RGB32);
  quint32 seed = 1;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, seed = seed * 1664525u + 1013904223u);
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "jpg", 100);
  const std::string jpeg = encoded.toStdString();
  ASSERT_GT(jpeg.size(), 64u * 1024);
  ProgramFolder folder(/*withUpdater=*/false);
  const QString image = QString::fromStdString(folder.folder() + "image");
  const auto bytesInCache = [&image] {
    qint64 bytes = 0;
    for (QDirIterator it(image, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      bytes += QFileInfo(it.next()).size();
    return bytes;
  };
  {
    ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
    vendor.AddConnection().ReadRequest().Send(Ok("3.0.0.0"));
    vendor.AddConnection().ReadRequest().Send(Ok(OneDealFeed(vendor.Url("/pic/1.jpg"))));
    vendor.AddConnection()
        .ReadRequest()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
              jpeg.substr(0, jpeg.size() / 2))
        .StaySilent();
    auto p = folder.Start();
    // Killed once a good part of the half it was sent is on the disk.
    ASSERT_TRUE(WaitFor([&] { return bytesInCache() >= static_cast<qint64>(jpeg.size() / 4); }));
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    ASSERT_TRUE(Finished(*p));
  }
  for (const QString& file : CachedPictures(folder.folder()))
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith('~')) << file.toStdString();

  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.AddConnection().ReadRequest().Send(Ok("3.0.0.0"));
  vendor.AddConnection().ReadRequest().Send(Ok(OneDealFeed(vendor.Url("/pic/1.jpg"))));
  vendor.AddConnection().ReadRequest().Send(Ok(jpeg));
  auto p = folder.Start(2);
  CloseMainWindow(*p);
  if (HasFatalFailure()) return;
  ExpectOnlyThePictureCached(vendor, folder.folder(), jpeg);
}

TEST_F(StartupE2e, OfTwoStartedTogetherOneRunsAndTheOtherEndsAtOnce) {
  ScriptedServer vendor(ZELNAR_E2E_VENDOR_PORT);
  vendor.AnswerEveryConnection(Ok("3.0.0.0"));
  ProgramFolder folder(/*withUpdater=*/true);
  auto first = folder.Start(1);
  auto second = folder.Start(2);
  // Taking the name is the test: one of the two ends at once, before any request or window.
  ASSERT_TRUE(WaitFor([&] {
    return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning;
  }));
  QProcess& loser = first->state() == QProcess::NotRunning ? *first : *second;
  QProcess& winner = &loser == first.get() ? *second : *first;
  const int loserIndex = &loser == first.get() ? 1 : 2;
  ExpectCleanExit(loser);
  ASSERT_TRUE(WaitFor([&] { return !FindWindow(winner.processId(), "^Zelnar").isEmpty(); }));
  EXPECT_FALSE(testsupport::Exists(folder.report(loserIndex))) << "the loser showed a splash";
  EXPECT_EQ(NameHolder(folder), winner.processId());
  size_t versionRequests = 0;
  for (const std::string& r : vendor.Requests())
    versionRequests += r.rfind("GET /software/zelnar_version.php ", 0) == 0;
  EXPECT_EQ(versionRequests, 1u);

  auto third = folder.Start(3);
  ExpectCleanExit(*third);
  EXPECT_FALSE(testsupport::Exists(folder.report(3))) << "the third start showed a splash";
  CloseMainWindow(winner);
  // Once it has ended, the next start is not refused.
  auto fourth = folder.Start(4);
  CloseMainWindow(*fourth);
  EXPECT_EQ(ReadAll(folder.report(4)), QByteArray("splash: V:3.0.0.0\n"));
}

// The launcher entry's program: the Exec line's quoted path, unescaped.
std::string ExecPath(const QByteArray& entry) {
  for (const QByteArray& line : entry.split('\n')) {
    if (!line.startsWith("Exec=\"") || !line.endsWith('"')) continue;
    QByteArray p = line.mid(6, line.size() - 7);
    p.replace("\\\\", "\\");  // the entry's own string rule
    QByteArray out;
    for (qsizetype i = 0; i < p.size(); ++i) {
      if (p[i] == '\\' && i + 1 < p.size()) ++i;  // within the quotes
      out += p[i];
    }
    return out.replace("%%", "%").toStdString();
  }
  return {};
}

TEST_F(StartupE2e, PerUserInstallStartsFromItsLauncherEntry) {
  testsupport::TempDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "XDG_DATA_HOME"})
    env.remove(QString::fromLatin1(name));
  env.insert("HOME", QString::fromStdString(home.path() + "my home"));
  QProcess install;
  install.setProcessEnvironment(env);
  install.setProcessChannelMode(QProcess::ForwardedChannels);
  install.start("bash", {qEnvironmentVariable("ZELNAR_SOURCE_DIR") + "/scripts/install-user.sh",
                         qEnvironmentVariable("ZELNAR_BINARY_DIR")});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0);

  const std::string data = home.path() + "my home/.local/share/";
  const std::string folder = home.path() + "my home/.local/opt/zelnar2/";
  EXPECT_TRUE(testsupport::Exists(data + "icons/hicolor/48x48/apps/zelnar2.png"));
  const QByteArray entry = ReadAll(data + "applications/Zelnar2.desktop");
  ASSERT_FALSE(entry.isEmpty()) << "no launcher entry";
  EXPECT_TRUE(entry.contains("\nIcon=zelnar2\n"));
  ASSERT_EQ(ExecPath(entry), folder + "Zelnar2");

  // Started as the desktop would start it, in a home of its own; every request goes to the
  // scripted server standing in for the proxy, so nothing leaves the machine.
  ScriptedServer proxy(ZELNAR_E2E_VENDOR_PORT);
  proxy.AddConnection().ReadRequest().Send(Ok("3.0.0.0"));
  proxy.AddConnection().ReadRequest().Send(Ok(OneDealFeed("http://pictures.invalid/p/1.jpg")));
  proxy.AddConnection().ReadRequest().Send(Ok(Jpeg()));
  testsupport::TempDir runtime;
  env.insert("http_proxy", QString::fromStdString(proxy.Url("/")));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QString::fromStdString(ExecPath(entry)), {});
  ASSERT_TRUE(p.waitForStarted(kWaitMs));
  CloseMainWindow(p);
  if (HasFatalFailure()) return;

  ASSERT_GE(proxy.Requests().size(), 3u);
  EXPECT_NE(proxy.Request(0).find("/software/zelnar_version.php HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(proxy.Request(2).rfind("GET http://pictures.invalid:80/p/1.jpg_250x250.jpg ", 0), 0u);
  // The picture cache lives in the user's program folder.
  const QStringList cached = CachedPictures(folder);
  ASSERT_EQ(cached.size(), 1) << cached.join(' ').toStdString();
  EXPECT_TRUE(cached[0].startsWith("image/"));
}

}  // namespace
