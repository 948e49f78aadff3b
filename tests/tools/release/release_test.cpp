// The vendor's release tool, run as a vendor runs it: a key made once, releases published into a
// site folder, a publish that refuses whatever would break users and leaves the site as it was,
// one killed at any write that leaves one whole release, and verify naming what a broken site
// gets wrong, from the folder and through a real nginx.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Nginx.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "torvek/ManifestSignature.h"

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

Result Tool(const QStringList& args, const std::map<QString, QString>& env = {}) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : env) e.insert(name, value);
  p.setProcessEnvironment(e);
  p.start(QString::fromLatin1(ZELNAR_RELEASE_PROGRAM), args);
  EXPECT_TRUE(p.waitForFinished(120000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// A vendor with a key, a program folder and a site folder.
class Release : public ::testing::Test {
 protected:
  void SetUp() override {
    keyFile = root.path() + "vendor.pem";
    const Result made = Tool({"keygen", Q(keyFile)});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string prefix = "-DZELNAR_UPDATE_KEY=";
    ASSERT_EQ(made.out.rfind(prefix, 0), 0u) << made.out;
    publicKey = made.out.substr(prefix.size(), made.out.size() - prefix.size() - 1);
    from = root.path() + "program/";
    site = root.path() + "site/";
    Program("Zelnar2", "deal browser 1", 0755);
    Program("torvek", "updater 1", 0755);
    Program("lib/data.bin", "data 1");
    Program("readme.txt", "read me");
  }

  void Program(const std::string& rel, const std::string& bytes, mode_t mode = 0644) {
    root.write("program/" + rel, QByteArray::fromStdString(bytes));
    ::chmod((from + rel).c_str(), mode);
  }

  Result Publish(const std::string& version, const QStringList& extra = {},
                 const std::map<QString, QString>& env = {}) {
    return Tool(
        QStringList{"publish", "--key", Q(keyFile), "--public-key", Q(publicKey), "--version",
                    Q(version), "--from", Q(from), "--site", Q(site), "--url", Q(url)} +
            extra,
        env);
  }
  Result Verify(const std::string& where) {
    return Tool({"verify", "--site", Q(where), "--public-key", Q(publicKey)});
  }
  std::string Served(const std::string& path) {
    return ReadAll(site + "software/" + path).toStdString();
  }

  TempDir root;
  std::string keyFile, publicKey, from, site;
  std::string url = "http://127.0.0.1:18581";
};

TEST_F(Release, KeygenMakesAPrivateKeyOfItsOwnerAloneAndNeverWritesOverOne) {
  struct stat st;
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const QByteArray pem = ReadAll(keyFile);
  EXPECT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----\n")) << pem.toStdString();
  // (The printed key is the private key's: every publish below checks that.)
  const Result again = Tool({"keygen", Q(keyFile)});
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(Lines(again.err), 1) << again.err;
  EXPECT_EQ(ReadAll(keyFile), pem) << "an existing key was written over";
  EXPECT_EQ(Tool({"--help"}).status, 0);
  EXPECT_NE(Tool({"sign"}).status, 0);
}

TEST_F(Release, APublishedReleaseIsWhatTheUpdaterFetchesAndAnUnchangedFileIsStoredOnce) {
  const Result first = Publish("3.0.0.1");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Served("zelnar_version.php"), "3.0.0.1");
  const std::string manifest = Served("zelnar_torvek.xml");
  EXPECT_NE(manifest.find("TARGETFILE=\"lib/data.bin\" SHA256=\"" +
                          torvektest::Sha256Hex("data 1") + "\" SIZE=\"6\""),
            std::string::npos)
      << manifest;
  EXPECT_TRUE(torvek::ManifestSignatureValid(manifest, Served("zelnar_torvek.xml.sig"), publicKey));
  const std::string stored = "files/" + torvektest::Sha256Hex("data 1");
  EXPECT_EQ(Served(stored), "data 1");
  struct stat st;
  ASSERT_EQ(::stat((site + "software/" + stored).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Verify(site).status, 0);

  // One file changed: the report names it alone, and the first release's files stay served.
  Program("lib/data.bin", "data 2");
  const Result second = Publish("3.0.0.2");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("changed since 3.0.0.1 (what an updating user fetches): 1 file, 6 "
                            "bytes\n  lib/data.bin\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(Served(stored), "data 1");
  EXPECT_EQ(Served("zelnar_version.php"), "3.0.0.2");
  EXPECT_EQ(Verify(site).status, 0);
}

// Whatever would break users is refused before the first write: a clear line, a non-zero status,
// the site exactly as it was.
TEST_F(Release, RefusalsLeaveTheSiteAsItWas) {
  ASSERT_EQ(Publish("3.0.0.5").status, 0);
  const std::string otherKey = root.path() + "other.pem";
  ASSERT_EQ(Tool({"keygen", Q(otherKey)}).status, 0);
  struct Case {
    const char* name;
    std::function<void()> arrange;  // on the program folder or the key
    std::string version;
    QStringList extra;
    const char* says;  // a word of the error line
  };
  const std::vector<Case> cases = {
      {"a version of 8 bytes", [] {}, "3.0.0.10", {}, "8 bytes"},
      {"an older version", [] {}, "3.0.0.4", {}, "does not sort after"},
      {"the same version with other files",
       [&] { Program("readme.txt", "changed"); },
       "3.0.0.5",
       {},
       "already"},
      {"a link out of the folder",
       [&] { ::symlink((root.path() + "vendor.pem").c_str(), (from + "key").c_str()); },
       "3.0.0.6",
       {},
       "outside"},
      {"a FIFO", [&] { ::mkfifo((from + "pipe").c_str(), 0644); }, "3.0.0.6", {}, "FIFO"},
      {"a name outside ASCII",
       [&] { Program("\xe8\xaf\xb4\xe6\x98\x8e.txt", "x"); },
       "3.0.0.6",
       {},
       "ASCII"},
      {"a name with a backslash", [&] { Program("a\\b.txt", "x"); }, "3.0.0.6", {}, "backslash"},
      {"a file named like a temporary file",
       [&] { Program("lib/data.bin.tmp", "x"); },
       "3.0.0.6",
       {},
       "temporary"},
      {"an executable other than the programs",
       [&] { Program("tool.sh", "#!", 0755); },
       "3.0.0.6",
       {},
       "run bit"},
      {"--run naming the updater", [] {}, "3.0.0.6", {"--run", "torvek"}, "launch token"},
      {"a private key that does not match",
       [&] { keyFile = otherKey; },
       "3.0.0.6",
       {},
       "not the private key"},
      {"a key file others can read",
       [&] { ::chmod(keyFile.c_str(), 0644); },
       "3.0.0.6",
       {},
       "chmod 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A clean program folder and key for each case.
    ASSERT_EQ(::system(("rm -rf '" + from + "'").c_str()), 0);
    Program("Zelnar2", "deal browser 1", 0755);
    Program("torvek", "updater 1", 0755);
    Program("lib/data.bin", "data 1");
    Program("readme.txt", "read me");
    keyFile = root.path() + "vendor.pem";
    ::chmod(keyFile.c_str(), 0600);
    const auto before = torvektest::Snapshot(site);
    c.arrange();
    const Result r = Publish(c.version, c.extra);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(torvektest::Snapshot(site), before);
  }
}

// A publish killed after any of its writes leaves the site serving one whole release, the old or
// the new, and running it again completes the new one.
TEST_F(Release, APublishKilledAtAnyWriteLeavesOneWholeRelease) {
  ASSERT_EQ(Publish("3.0.0.1").status, 0);
  const std::string firstSite = site;
  Program("lib/data.bin", "data 2");
  Program("Zelnar2", "deal browser 2", 0755);
  bool completed = false;
  for (int stop = 1; !completed && stop < 40; ++stop) {
    SCOPED_TRACE("stopped after write " + std::to_string(stop));
    // Each case from a copy of the site as the first release left it.
    site = root.path() + "site-" + std::to_string(stop) + "/";
    ASSERT_EQ(::system(("cp -a '" + firstSite + "' '" + site + "'").c_str()), 0);
    const Result stopped =
        Publish("3.0.0.2", {}, {{"ZELNAR_TEST_STOP_AFTER_WRITES", QString::number(stop)}});
    completed = stopped.status == 0;
    if (!completed) {
      EXPECT_EQ(stopped.status, 75) << stopped.err;
    }
    const Result seen = Verify(site);
    EXPECT_EQ(seen.status, 0) << seen.out;
    const std::string version = Served("zelnar_version.php");
    EXPECT_TRUE(version == "3.0.0.1" || version == "3.0.0.2") << version;
    EXPECT_NE(seen.out.find("release " + version + ":"), std::string::npos) << seen.out;
    const Result again = Publish("3.0.0.2");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Served("zelnar_version.php"), "3.0.0.2");
    EXPECT_EQ(Verify(site).status, 0);
  }
  EXPECT_TRUE(completed) << "the publish never ran to its end";
}

TEST_F(Release, VerifyNamesWhatABrokenSiteGetsWrong) {
  // The web server serves a folder into which each case copies its broken site.
  const std::string served = root.path() + "served/";
  ASSERT_EQ(::mkdir(served.c_str(), 0755), 0);
  testsupport::Nginx nginx(served);
  url = nginx.Url("");
  ASSERT_EQ(Publish("3.0.0.1").status, 0);
  const std::string release = "releases/3.0.0.1/";
  const std::string stored = "files/" + torvektest::Sha256Hex("data 1");
  struct Case {
    const char* name;
    std::function<void(const std::string& software)> breakIt;
    const char* says;
  };
  const auto put = [](const std::string& path, const std::string& bytes) {
    ::unlink(path.c_str());
    QFile f(Q(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  };
  const std::vector<Case> cases = {
      {"a stored file altered", [&](const std::string& s) { put(s + stored, "data X"); },
       "lib/data.bin"},
      {"a stored file cut short", [&](const std::string& s) { put(s + stored, "data"); },
       "lib/data.bin"},
      {"a stored file missing", [&](const std::string& s) { ::unlink((s + stored).c_str()); },
       "lib/data.bin"},
      {"the manifest altered after signing",
       [&](const std::string& s) {
         std::string m = ReadAll(s + release + "zelnar_torvek.xml").toStdString();
         m.insert(m.find("</UPDATE>"), "<!-- -->");
         put(s + release + "zelnar_torvek.xml", m);
       },
       "signature"},
      {"the signature missing",
       [&](const std::string& s) { ::unlink((s + release + "zelnar_torvek.xml.sig").c_str()); },
       "signature"},
      {"the version reply another version",
       [&](const std::string& s) { put(s + release + "zelnar_version.php", "3.0.0.9"); },
       "version reply"},
      {"the version reply of 8 bytes",
       [&](const std::string& s) { put(s + release + "zelnar_version.php", "3.0.0.10"); },
       "version reply"},
      {"the version reply missing",
       [&](const std::string& s) { ::unlink((s + release + "zelnar_version.php").c_str()); },
       "version reply"},
  };
  const Result good = Verify(site);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(Lines(good.out), 1) << good.out;
  const std::string goodSite = site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(
        ::system(("rm -rf '" + served + "software' && cp -a '" + goodSite + ".' '" + served + "'")
                     .c_str()),
        0);
    c.breakIt(served + "software/");
    const Result r = Verify(served);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // Through the web server, as the programs ask for it.
    const Result overHttp = Verify(nginx.Url(""));
    EXPECT_EQ(overHttp.status, 1);
    EXPECT_NE(overHttp.out.find(c.says), std::string::npos) << overHttp.out;
  }
}

}  // namespace
