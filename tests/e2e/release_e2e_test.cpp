// A vendor's release end to end: a key made with the release tool, releases published with it into
// a site folder that a real nginx serves at the vendor's address, and the real updater (holding
// that key) installing them under a real display: the first whole, the second by fetching the one
// file that changed, while the first release's stored files are still served.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <string>

#include "tests/support/Desktop.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempDir.h"
#include "zelnar_settings.h"

namespace {

using testsupport::kWaitMs;
using testsupport::ReadAll;
using testsupport::WaitFor;
using testsupport::Xdotool;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string ReleaseTool(const QStringList& args) {
  QProcess p;
  p.start(QString::fromLatin1(ZELNAR_RELEASE_PROGRAM), args);
  EXPECT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput().toStdString();
}

void Copy(const char* from, const std::string& to) {
  QFile::remove(Q(to));
  ASSERT_TRUE(QFile::copy(QString::fromLatin1(from), Q(to)));
  ::chmod(to.c_str(), 0755);
}

class ReleaseE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs a display: run under scripts/with-display.sh";
  }
};

TEST_F(ReleaseE2e, TheUpdaterInstallsAPublishedReleaseAndThenOnlyTheFileThatChanged) {
  testsupport::TempDir root;
  const std::string key = root.path() + "vendor.pem";
  const std::string made = ReleaseTool({"keygen", Q(key)});
  const std::string publicKey = made.substr(made.find('=') + 1, made.size() - made.find('=') - 2);

  // The vendor's build: the next deal browser, the updater, eight data files.
  const std::string build = root.path() + "build/";
  root.write("build/lib/keep", "");
  Copy(ZELNAR2_NEXT_E2E_PROGRAM, build + "Zelnar2");
  Copy(TORVEK_E2E_PROGRAM, build + "torvek");
  for (int i = 0; i < 8; ++i)
    root.write("build/lib/part" + std::to_string(i) + ".dat",
               QByteArray(20000 + i, static_cast<char>('a' + i)));
  QFile::remove(Q(build + "lib/keep"));
  const std::string site = root.path() + "site/";
  const std::string url = "http://127.0.0.1:" + std::to_string(ZELNAR_E2E_VENDOR_PORT);
  const auto publish = [&](const char* version) {
    return ReleaseTool({"publish", "--key", Q(key), "--public-key", Q(publicKey), "--version",
                        version, "--from", Q(build), "--site", Q(site), "--url", Q(url)});
  };
  publish("3.0.0.1");
  ::mkdir(site.c_str(), 0755);
  testsupport::Nginx nginx(site, {}, ZELNAR_E2E_VENDOR_PORT);

  // The user's folder: the old deal browser and the updater.
  const std::string folder = root.path() + "program/";
  ::mkdir(folder.c_str(), 0755);
  Copy(ZELNAR2_E2E_PROGRAM, folder + "Zelnar2");
  Copy(TORVEK_E2E_PROGRAM, folder + "torvek");
  const std::string runtime = root.path() + "runtime";
  ::mkdir(runtime.c_str(), 0700);

  // The updater as the deal browser starts it, until the new deal browser's window shows.
  const auto update = [&] {
    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      env.remove(QString::fromLatin1(name));
    env.insert("XDG_RUNTIME_DIR", Q(runtime));
    env.insert("ZELNAR_TEST_UPDATE_KEY", Q(publicKey));
    updater.setProcessEnvironment(env);
    updater.start(Q(folder + "torvek"), {QString::fromLatin1(zelnar_settings::kLaunchToken)});
    ASSERT_TRUE(updater.waitForStarted(kWaitMs));
    QString main;
    ASSERT_TRUE(WaitFor([&] {
      main = Xdotool({"search", "--all", "--onlyvisible", "--name",
                      QString::fromUtf8("^Zelnar\u2161$")})
                 .section('\n', 0, 0);
      return !main.isEmpty();
    })) << "the new deal browser did not start";
    Xdotool({"windowactivate", "--sync", main});
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE(WaitFor([&] { return updater.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(WaitFor([&] {
      return Xdotool({"search", "--all", "--onlyvisible", "--name", "^Zelnar"}).trimmed().isEmpty();
    }));
  };
  update();
  for (const char* f : {"Zelnar2", "torvek", "lib/part0.dat", "lib/part7.dat"})
    EXPECT_EQ(ReadAll(folder + f), ReadAll(build + f)) << f;
  EXPECT_EQ(ReadAll(folder + "version.note"), "3.0.0.1");

  // One of ten files changed: the updater fetches that one alone.
  const std::string firstManifest = ReadAll(site + "software/zelnar_torvek.xml").toStdString();
  root.write("build/lib/part3.dat", "changed");
  const std::string report = publish("3.0.0.2");
  EXPECT_NE(report.find("1 file, 7 bytes\n  lib/part3.dat\n"), std::string::npos) << report;
  const size_t logged = nginx.AccessLog().size();
  update();
  const std::string log = nginx.AccessLog().substr(logged);
  int files = 0;
  for (size_t at = log.find("GET /software/files/"); at != std::string::npos;
       at = log.find("GET /software/files/", at + 1))
    ++files;
  EXPECT_EQ(files, 1) << log;
  EXPECT_EQ(ReadAll(folder + "lib/part3.dat"), "changed");
  EXPECT_EQ(ReadAll(folder + "version.note"), "3.0.0.2");

  // The first release's files are still served, for users who are in the middle of it.
  const size_t line = firstManifest.rfind('\n', firstManifest.find("TARGETFILE=\"lib/part3.dat\""));
  const size_t from = firstManifest.find("SOURCEFILE=\"", line) + 12;
  const std::string address = firstManifest.substr(from, firstManifest.find('"', from) - from);
  QProcess curl;
  curl.start("curl", {"-fsS", "-o", "/dev/null", "-w", "%{http_code}", Q(address)});
  ASSERT_TRUE(curl.waitForFinished(kWaitMs));
  EXPECT_EQ(curl.readAllStandardOutput().toStdString(), "200") << address;
}

}  // namespace
