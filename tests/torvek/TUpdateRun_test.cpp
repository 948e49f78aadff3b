// The update run against stand-ins for the window's log, bar and host and for the HTTP client,
// on a real program folder: which files arrive, what the log says, what is started, and that
// every refused manifest or file leaves the folder exactly as it was.
#include "torvek/TUpdateRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "torvek/ContainedPath.h"
#include "torvek/THttpObj.h"

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;
using torvektest::FileElement;
using torvektest::Manifest;
using torvektest::Snapshot;
using torvektest::VendorKey;

const std::string kVendor = "http://vendor.test";
const std::string kManifestUrl = kVendor + "/software/zelnar_torvek.xml";

std::string Gbk(const char* utf8) { return rtl::ToGbk(QString::fromUtf8(utf8)); }
std::string Line(const std::string& target, const char* outcome) {
  return target + Gbk(": 正在下载......") + Gbk(outcome);
}
const std::string kUpdating = Gbk("系统正在升级......");

// Answers by address; an address it does not know fails like a 404. Writes bodies in pieces.
class FakeHttp : public torvek::IHttpObj {
 public:
  struct Reply {
    std::string body;
    bool fails = false;  // the transfer fails after the body's bytes
  };
  std::map<std::string, Reply> replies;
  std::vector<std::string> requested;
  std::vector<int64_t> rangeAtRequest;
  int proxySet = 0;
  int disconnects = 0;

  void SetHttpProxy() override { ++proxySet; }
  rtl::Text Get(const rtl::Text& url) override {
    const Reply& r = Find(url);
    if (r.fails) throw http::HttpError("Connection reset");
    return r.body;
  }
  void Get(const rtl::Text& url, QIODevice& out, uint64_t) override {
    const Reply& r = Find(url);
    for (size_t at = 0; at < r.body.size(); at += 7) {
      const std::string piece = r.body.substr(at, 7);
      if (out.write(piece.data(), static_cast<qint64>(piece.size())) !=
          static_cast<qint64>(piece.size()))
        throw http::HttpError("Write error");
    }
    if (r.fails) throw http::HttpError("Connection reset");
  }
  void Disconnect() override { ++disconnects; }
  void SetRangeStart(int64_t start) override { range_ = start; }

 private:
  const Reply& Find(const std::string& url) {
    requested.push_back(url);
    rangeAtRequest.push_back(range_);
    const auto it = replies.find(url);
    if (it == replies.end()) throw http::HttpError("HTTP/1.1 404 Not Found", 404);
    return it->second;
  }
  int64_t range_ = 0;
};

class Log : public torvek::IMemoLog {
 public:
  void Add(const rtl::Text& line) override { lines.push_back(line); }
  void AppendToLast(const rtl::Text& text) override {
    ASSERT_FALSE(lines.empty());
    lines.back() += text;
  }
  std::vector<std::string> lines;
};

class Bar : public torvek::IProgressBar {
 public:
  void SetPosition(int64_t p) override { positions.push_back(p); }
  std::vector<int64_t> positions;
};

class Host : public torvek::IUpdateHost, public torvek::IProcessStarter {
 public:
  void RequestTermination() override { ++terminations; }
  void ShowFailureBox() override { ++failureBoxes; }
  bool Start(const rtl::Text& path) override {
    started.push_back(path);
    return startSucceeds;
  }
  bool startSucceeds = true;
  int terminations = 0;
  int failureBoxes = 0;
  std::vector<std::string> started;
};

// A program folder with the old deal browser in it, a vendor key, and a run wired to stand-ins.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    appDir = folder.path();
    folder.write("Zelnar2", "old browser");
    ::chmod((appDir + "Zelnar2").c_str(), 0755);
    key = vendorKey.PublicBase64();
  }

  // A program folder of its own, holding the old deal browser, for one case of a table.
  void UseFolder(const TempDir& fresh) {
    appDir = fresh.path();
    fresh.write("Zelnar2", "old browser");
  }
  // The stand-ins as a new run finds them.
  void ResetStandIns() {
    http = FakeHttp();
    log = Log();
    host = Host();
  }

  // Serves the manifest, signed with the vendor's key, and each file by its address.
  void Serve(const std::string& manifest) {
    http.replies[kManifestUrl] = {manifest};
    http.replies[kManifestUrl + ".sig"] = {vendorKey.Sign(manifest)};
  }
  std::string Url(const std::string& name) const { return kVendor + "/files/" + name; }
  void ServeFile(const std::string& name, const std::string& content) {
    http.replies[Url(name)] = {content};
  }

  torvek::TUpdateRun MakeRun() {
    return torvek::TUpdateRun({appDir, kVendor, key}, log, bar, http, host, host);
  }
  void Run() {
    auto run = MakeRun();
    run.RunUpdate();
  }

  // The run ended like one whose manifest could not be fetched.
  void ExpectEndedWithoutManifest() {
    EXPECT_EQ(log.lines, std::vector<std::string>{kUpdating});
    EXPECT_EQ(host.terminations, 1);
    EXPECT_EQ(host.failureBoxes, 0);
    EXPECT_TRUE(host.started.empty());
    for (const std::string& url : http.requested)
      EXPECT_EQ(url.rfind(kManifestUrl, 0), 0u) << "a file was requested: " << url;
  }

  // The run put the new deal browser in place and started it; or it ended like one whose manifest
  // could not be fetched, leaving the folder as it was before.
  void ExpectNewBrowserOrNothing(bool installed, const std::map<std::string, std::string>& before) {
    if (installed) {
      EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new browser");
      EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
    } else {
      ExpectEndedWithoutManifest();
      EXPECT_EQ(Snapshot(appDir), before);
    }
  }

  TempDir folder;
  std::string appDir;
  VendorKey vendorKey;
  std::string key;
  FakeHttp http;
  Log log;
  Bar bar;
  Host host;
};

// ----- The manifest and the run as a whole -----

struct ManifestCase {
  const char* name;
  std::string children;                      // {a}, {b}... stand for file addresses
  std::map<std::string, std::string> files;  // served: name -> content (absent: 404)
  std::vector<std::string> lines;            // after the first line
  std::optional<std::string> started;        // relative to the program folder
  bool failureBox;
};

std::string Expand(std::string text, const std::string& vendor) {
  for (char c = 'a'; c <= 'e'; ++c) {
    const std::string from = std::string("{") + c + "}";
    for (size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, 3, vendor + "/files/" + c);
  }
  return text;
}

TEST_F(UpdateRun, ManifestTable) {
  const std::string A = "content of a", B = "content of b", C = "content of c";
  const std::vector<ManifestCase> cases = {
      {"no children", "", {}, {}, "Zelnar2", false},
      {"names in another case or with a prefix are skipped",
       "<file SOURCEFILE='{a}' TARGETFILE='a.dat'/><File SOURCEFILE='{a}' TARGETFILE='a.dat'/>"
       "<x:FILE xmlns:x='urn:x' SOURCEFILE='{a}' TARGETFILE='a.dat'/><runfile FILE='a.dat'/>",
       {{"a", A}},
       {},
       "Zelnar2",
       false},
      {"a FILE nested deeper is never seen",
       "<GROUP>" + FileElement("{a}", "a.dat", A) + "</GROUP><!-- c --><RUNFILE2 FILE='x'/>",
       {{"a", A}},
       {},
       "Zelnar2",
       false},
      {"the later of two RUNFILEs before the FILEs wins",
       "<RUNFILE FILE='first'/><RUNFILE FILE='second'/>" + FileElement("{a}", "first", A) +
           FileElement("{b}", "second", B),
       {{"a", A}, {"b", B}},
       {Line("first", "成功!"), Line("second", "成功!")},
       "second",
       false},
      {"an empty RUNFILE starts nothing",
       "<RUNFILE FILE=''/>" + FileElement("{a}", "a.dat", A),
       {{"a", A}},
       {Line("a.dat", "成功!")},
       std::nullopt,
       false},
      {"a RUNFILE naming a missing file starts nothing",
       "<RUNFILE FILE='missing'/>" + FileElement("{a}", "a.dat", A),
       {{"a", A}},
       {Line("a.dat", "成功!")},
       std::nullopt,
       false},
      {"the second of three failing: the third still comes, the box shows, nothing starts",
       FileElement("{a}", "a.dat", A) + FileElement("{b}", "b.dat", B) +
           FileElement("{c}", "c.dat", C),
       {{"a", A}, {"c", C}},
       {Line("a.dat", "成功!"), Line("b.dat", "失败!"), Line("c.dat", "成功!")},
       std::nullopt,
       true},
      {"a nested folder target",
       FileElement("{a}", "sub/dir\\x.dat", A),
       {{"a", A}},
       {Line("sub/dir\\x.dat", "成功!")},
       "Zelnar2",
       false},
      {"the same target twice is fetched twice",
       FileElement("{a}", "same.dat", A) + FileElement("{b}", "same.dat", B),
       {{"a", A}, {"b", B}},
       {Line("same.dat", "成功!"), Line("same.dat", "成功!")},
       "Zelnar2",
       false},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    // A stale temporary file of an earlier failed run.
    fresh.write("a.dat.tmp", "stale bytes from a failed run");
    ResetStandIns();
    Serve(Manifest(Expand(c.children, kVendor)));
    for (const auto& [name, content] : c.files) ServeFile(name, content);
    Run();

    std::vector<std::string> lines{kUpdating};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(log.lines, lines);
    EXPECT_EQ(host.terminations, 1);
    EXPECT_EQ(host.failureBoxes, c.failureBox ? 1 : 0);
    if (c.started)
      EXPECT_EQ(host.started, std::vector<std::string>{appDir + *c.started});
    else
      EXPECT_TRUE(host.started.empty());
    // Every request goes out whole, and nothing is fetched that a line does not show.
    for (int64_t r : http.rangeAtRequest) EXPECT_EQ(r, 0);
    EXPECT_EQ(http.requested.size(), 2 + c.lines.size());
    EXPECT_EQ(http.proxySet, 1);
    // A stale temporary file goes once its target has been downloaded, and only then.
    bool aReplaced = false;
    for (const std::string& l : c.lines) aReplaced |= l == Line("a.dat", "成功!");
    EXPECT_EQ(testsupport::Exists(appDir + "a.dat.tmp"), !aReplaced);
  }
}

TEST_F(UpdateRun, FilesArriveWhereTheManifestSaysAndNoTemporaryFileStays) {
  folder.write("sub/dir/x.dat.tmp", "stale");
  Serve(Manifest(FileElement(Url("a"), "sub/dir\\x.dat", "new bytes") +
                 FileElement(Url("b"), "Zelnar2", "new browser")));
  ServeFile("a", "new bytes");
  ServeFile("b", "new browser");
  Run();
  EXPECT_EQ(ReadAll(appDir + "sub/dir/x.dat"), "new bytes");
  EXPECT_FALSE(testsupport::Exists(appDir + "sub/dir/x.dat.tmp"));
  EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new browser");
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
  // One disconnect after each file, none after the manifest.
  EXPECT_EQ(http.disconnects, 2);
}

TEST_F(UpdateRun, TheThirdOfFourLackingTargetStopsTheRunWithAnError) {
  Serve(Manifest(FileElement(Url("a"), "a.dat", "A") + FileElement(Url("b"), "b.dat", "B") +
                 "<FILE SOURCEFILE='" + Url("c") + "' SHA256='00' SIZE='1'/>" +
                 FileElement(Url("d"), "d.dat", "D")));
  for (const char* n : {"a", "b", "c", "d"}) ServeFile(n, "ABCD"[n[0] - 'a'] + std::string());
  auto run = MakeRun();
  EXPECT_THROW(run.RunUpdate(), std::exception);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{kUpdating, Line("a.dat", "成功!"), Line("b.dat", "成功!")}));
  EXPECT_EQ(ReadAll(appDir + "b.dat"), "B");
  for (const std::string& url : http.requested) EXPECT_NE(url, Url("d"));
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(host.failureBoxes, 0);
  EXPECT_EQ(host.terminations, 0) << "the window stays open after an error";
}

TEST_F(UpdateRun, MissingDigestSizeOrRunFileAttributeEscapesLikeAMissingTarget) {
  for (const std::string& child :
       {std::string("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='a' SIZE='1'/>"),
        std::string("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='a' SHA256='" +
                    torvektest::Sha256Hex("A") + "'/>"),
        std::string("<RUNFILE file='Zelnar2'/>")}) {
    SCOPED_TRACE(child);
    log = Log();
    host = Host();
    Serve(Manifest(child));
    auto run = MakeRun();
    EXPECT_THROW(run.RunUpdate(), std::exception);
    EXPECT_EQ(log.lines, std::vector<std::string>{kUpdating});
    EXPECT_TRUE(host.started.empty());
  }
}

TEST_F(UpdateRun, ATemporaryFileThatCannotBeMadeEscapesWithTheLineLeftOpen) {
  // A name the file system takes, whose temporary file's name is one byte too long for it; in
  // GBK, as the manifest writes it.
  std::string target;
  while (target.size() < 252) target += Gbk("新");
  Serve(Manifest(FileElement(Url("a"), target, "A")));
  ServeFile("a", "A");
  auto run = MakeRun();
  try {
    run.RunUpdate();
    ADD_FAILURE() << "nothing escaped";
  } catch (const std::exception& e) {
    // The box shows the name readably, not as GBK bytes taken for UTF-8.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8("新新新新.tmp")))
        << e.what();
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, target + Gbk(": 正在下载......")}));
  EXPECT_EQ(host.terminations, 0);
}

// Whatever stands at the temporary file's name that is not this run's to write fails that file,
// at once, and nothing outside the folder changes.
TEST_F(UpdateRun, AHostileTemporaryFileFailsItsFileAndChangesNothingOutside) {
  TempDir outside;
  const std::string victim = outside.write("victim.txt", "the user's own bytes");
  struct Case {
    const char* name;
    std::function<void(const std::string& tmp)> plant;
  };
  int held = -1;
  const std::vector<Case> cases = {
      {"symbolic link to a file outside",
       [&](const std::string& tmp) { ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0); }},
      {"hard link to a file outside",
       [&](const std::string& tmp) { ASSERT_EQ(::link(victim.c_str(), tmp.c_str()), 0); }},
      {"FIFO", [](const std::string& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
      {"folder", [](const std::string& tmp) { ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0); }},
      {"file locked by another run",
       [&](const std::string& tmp) {
         held = ::open(tmp.c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_EQ(::write(held, "theirs", 6), 6);
         ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
       }},
  };
  const std::string content(200 * 1024, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    fresh.write("data/a.txt", "old");
    c.plant(appDir + "data/a.txt.tmp");
    const auto outsideBefore = Snapshot(outside.path());
    ResetStandIns();
    Serve(Manifest(FileElement(Url("a"), "data/a.txt", content)));
    ServeFile("a", content);
    QElapsedTimer timer;
    timer.start();
    Run();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("data/a.txt", "失败!")}));
    EXPECT_EQ(ReadAll(appDir + "data/a.txt"), "old");
    EXPECT_EQ(Snapshot(outside.path()), outsideBefore);
    if (held >= 0) {
      EXPECT_EQ(ReadAll(appDir + "data/a.txt.tmp"), "theirs") << "another run's file was emptied";
      ::close(held);
      held = -1;
    }
  }
}

TEST_F(UpdateRun, ManifestsThatCannotBeUsedEndTheRunAndChangeNothing) {
  const std::string good = Manifest(FileElement(Url("a"), "Zelnar2", "new browser"));
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // nothing: not served
    std::optional<std::string> signature;
  };
  const std::vector<Case> cases = {
      {"manifest not served", std::nullopt, std::nullopt},
      {"empty body", "", std::nullopt},
      {"not well-formed", "<UPDATE><FILE", std::nullopt},
      {"signature not served", good, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(appDir);
    ResetStandIns();
    if (c.manifest) {
      http.replies[kManifestUrl] = {*c.manifest};
      http.replies[kManifestUrl + ".sig"] = {vendorKey.Sign(*c.manifest)};
      if (c.name == std::string("signature not served")) http.replies.erase(kManifestUrl + ".sig");
    }
    ServeFile("a", "new browser");
    Run();
    ExpectEndedWithoutManifest();
    EXPECT_EQ(Snapshot(appDir), before);
  }
}

// A manifest installs only a version after this program's, compared like the version reply: an
// old manifest replayed with its genuine signature goes no further than its signature.
TEST_F(UpdateRun, OnlyAManifestOfALaterVersionIsInstalled) {
  struct Case {
    const char* name;
    std::string attribute;
    bool proceeds;
  };
  const std::vector<Case> cases = {
      {"missing", "", false},
      {"empty", " VERSION=''", false},
      {"equal", " VERSION='3.0.0.0'", false},
      {"lower", " VERSION='2.9.9.9'", false},
      {"equal with a trailing blank", " VERSION='3.0.0.0 '", false},
      {"lower under the byte rule though higher as numbers", " VERSION='10.0.0'", false},
      {"higher", " VERSION='3.0.0.1'", true},
      {"higher only under the byte rule", " VERSION='3.0.1'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    const auto before = Snapshot(appDir);
    ResetStandIns();
    Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser"), c.attribute));
    ServeFile("a", "new browser");
    Run();
    ExpectNewBrowserOrNothing(c.proceeds, before);
    if (!c.proceeds) {
      EXPECT_EQ(http.requested, (std::vector<std::string>{kManifestUrl, kManifestUrl + ".sig"}));
    }
  }
}

// ----- The signature -----

TEST_F(UpdateRun, SignatureMatrix) {
  const std::string manifest = Manifest(FileElement(Url("a"), "Zelnar2", "new browser"));
  const std::string valid = vendorKey.Sign(manifest);
  std::string flipped = manifest;
  flipped[flipped.find("Zelnar2")] = 'z';
  VendorKey otherKey;
  struct Case {
    const char* name;
    std::string served;     // the manifest as served
    std::string signature;  // the .sig as served
    std::string buildKey;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty signature", manifest, "", key, false},
      {"malformed base64", manifest, "not*base64!" + valid.substr(11), key, false},
      {"too short", manifest, valid.substr(0, 40), key, false},
      {"signature of other bytes", manifest, vendorKey.Sign(manifest + " "), key, false},
      {"signed with another key", manifest, otherKey.Sign(manifest), key, false},
      {"one byte of the manifest changed", flipped, valid, key, false},
      {"no key in the build", manifest, valid, "", false},
      {"a key that is no key", manifest, valid, "AAAA", false},
      {"valid", manifest, valid, key, true},
      {"valid, with white space and base64(1) line breaks", manifest,
       "  " + valid.substr(0, 76) + "\n" + valid.substr(76) + "\r\n", key, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    const auto before = Snapshot(appDir);
    ResetStandIns();
    key = c.buildKey;
    http.replies[kManifestUrl] = {c.served};
    http.replies[kManifestUrl + ".sig"] = {c.signature};
    ServeFile("a", "new browser");
    Run();
    ExpectNewBrowserOrNothing(c.accepted, before);
  }
  // Without a key not even the manifest is asked for.
  http = FakeHttp();
  key = "";
  Run();
  EXPECT_TRUE(http.requested.empty());
}

// ----- Size and digest -----

TEST_F(UpdateRun, BytesThatDifferFromTheManifestFailTheFileAndLeaveNothing) {
  const std::string content = "the new program, exactly";
  std::string changed = content;
  changed[5] ^= 1;
  const std::string digest = torvektest::Sha256Hex(content);
  const std::string size = std::to_string(content.size());
  struct Case {
    const char* name;
    std::string served;
    std::string sha256;
    std::string size;
    bool cut = false;  // the transfer breaks after the bytes
  };
  const std::vector<Case> cases = {
      {"short", content.substr(0, 10), digest, size},
      {"long", content + "tail", digest, size},
      {"one byte changed", changed, digest, size},
      {"stated size smaller", content, digest, "3"},
      {"malformed digest", content, digest.substr(1), size},
      {"digest with a stray byte", content, digest.substr(1) + "g", size},
      {"malformed size", content, digest, "+24"},
      {"broken transfer", content.substr(0, 10), digest, size, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    UseFolder(fresh);
    const auto before = Snapshot(appDir);
    ResetStandIns();
    Serve(Manifest("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='Zelnar2' SHA256='" + c.sha256 +
                   "' SIZE='" + c.size + "'/>"));
    http.replies[Url("a")] = {c.served, c.cut};
    Run();
    EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("Zelnar2", "失败!")}));
    EXPECT_EQ(host.failureBoxes, 1);
    EXPECT_TRUE(host.started.empty());
    if (c.cut) {
      // A broken transfer leaves what arrived in the temporary file, for the next run to empty.
      EXPECT_TRUE(testsupport::Exists(appDir + "Zelnar2.tmp"));
    } else {
      EXPECT_EQ(Snapshot(appDir), before);
    }
    EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "old browser");
  }
}

TEST_F(UpdateRun, DigestInUpperCaseIsAccepted) {
  std::string digest = torvektest::Sha256Hex("abc");
  for (char& ch : digest) ch = static_cast<char>(std::toupper(ch));
  Serve(Manifest("<FILE SOURCEFILE='" + Url("a") + "' TARGETFILE='a.dat' SHA256='" + digest +
                 "' SIZE='3'/>"));
  ServeFile("a", "abc");
  Run();
  EXPECT_EQ(ReadAll(appDir + "a.dat"), "abc");
}

// ----- Where files may go -----

TEST(ContainedPath, Table) {
  struct Case {
    std::string path;
    bool contained;
  };
  const std::vector<Case> cases = {
      {"Zelnar2", true},
      {"lib\\a.dll", true},
      {"sub/dir/x.dat", true},
      {"./a", true},
      {"a..b", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\windows\\x", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a//b", false},
      {"a/", false},
      {"C:\\x", false},
      {"c:x", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x7f", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(torvek::IsContainedPath(c.path), c.contained) << '"' << c.path << '"';
}

TEST_F(UpdateRun, TargetsAndRunFilesOutsideTheFolderAreRefused) {
  TempDir outside;
  const std::string out = outside.path();
  const std::vector<std::string> targets = {
      out + "abs.dat", "../escape.dat", "sub/../../escape.dat", "a//b.dat",         "dir/",
      "C:\\x.dat",     "a&#9;b.dat",    "link/through.dat",     "link\\through.dat"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    TempDir fresh;
    UseFolder(fresh);
    ::mkdir((appDir + "sub").c_str(), 0755);
    ASSERT_EQ(::symlink(out.c_str(), (appDir + "link").c_str()), 0);
    const auto before = Snapshot(appDir);
    const auto outsideBefore = Snapshot(out);
    ResetStandIns();
    Serve(Manifest(FileElement(Url("a"), target, "payload")));
    ServeFile("a", "payload");
    Run();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - Gbk("失败!").size()), Gbk("失败!"));
    EXPECT_EQ(host.failureBoxes, 1);
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(Snapshot(appDir), before);
    EXPECT_EQ(Snapshot(out), outsideBefore);
    for (const std::string& url : http.requested) EXPECT_NE(url, Url("a"));
  }
}

TEST_F(UpdateRun, RunFilesOutsideTheFolderStartNothing) {
  TempDir outside;
  const std::string out = outside.path();
  outside.write("tool", "#!/bin/sh\n");
  ::chmod((out + "tool").c_str(), 0755);
  ASSERT_EQ(::symlink(out.c_str(), (appDir + "link").c_str()), 0);
  ASSERT_EQ(::symlink((out + "tool").c_str(), (appDir + "toollink").c_str()), 0);
  for (const std::string& runFile : {out + "tool", std::string("../tool"), std::string("link/tool"),
                                     std::string("toollink"), std::string("C:tool")}) {
    SCOPED_TRACE(runFile);
    log = Log();
    host = Host();
    Serve(Manifest("<RUNFILE FILE='" + runFile + "'/>"));
    Run();
    EXPECT_EQ(log.lines, std::vector<std::string>{kUpdating});
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(host.failureBoxes, 0);
  }
}

// ----- Replacement -----

TEST_F(UpdateRun, ReplacementKeepsPermissionBitsAndANewProgramGetsItsRunBit) {
  folder.write("private.dat", "old");
  ::chmod((appDir + "private.dat").c_str(), 0600);
  Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser") +
                 FileElement(Url("b"), "private.dat", "new") +
                 FileElement(Url("c"), "bin/newprog", "#!/bin/sh\n") +
                 FileElement(Url("d"), "data.txt", "plain") + "<RUNFILE FILE='bin/newprog'/>"));
  ServeFile("a", "new browser");
  ServeFile("b", "new");
  ServeFile("c", "#!/bin/sh\n");
  ServeFile("d", "plain");
  Run();
  const auto mode = [&](const std::string& rel) {
    struct stat st;
    ::stat((appDir + rel).c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("Zelnar2"), 0755u);
  EXPECT_EQ(mode("private.dat"), 0600u);
  EXPECT_NE(mode("bin/newprog") & 0100, 0u) << "the new program cannot run";
  EXPECT_EQ(mode("data.txt") & 0111, 0u) << "a new data file became executable";
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "bin/newprog"});
}

// A new program whose first update failed is still a plain file when the next run succeeds: it
// gets its owner's run bit then, and is started.
TEST_F(UpdateRun, AProgramLeftWithoutItsRunBitByAFailedRunStartsAfterTheNextOne) {
  const std::string manifest =
      Manifest(FileElement(Url("p"), "bin/newprog", "#!/bin/sh\n") +
               FileElement(Url("b"), "b.dat", "B") + "<RUNFILE FILE='bin/newprog'/>");
  Serve(manifest);
  ServeFile("p", "#!/bin/sh\n");  // b.dat is not served: the first run fails
  Run();
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_TRUE(host.started.empty());
  struct stat st;
  ASSERT_EQ(::stat((appDir + "bin/newprog").c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0100, 0u);

  ResetStandIns();
  Serve(manifest);
  ServeFile("p", "#!/bin/sh\n");
  ServeFile("b", "B");
  Run();
  EXPECT_EQ(host.failureBoxes, 0);
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "bin/newprog"});
  ASSERT_EQ(::stat((appDir + "bin/newprog").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);
  EXPECT_EQ(st.st_mode & 0011, 0u) << "only the owner's run bit is given";
}

TEST_F(UpdateRun, AStartThatFailsShowsTheFailureBox) {
  Serve(Manifest(FileElement(Url("a"), "Zelnar2", "new browser")));
  ServeFile("a", "new browser");
  host.startSucceeds = false;
  Run();
  EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_EQ(host.terminations, 1);
}

TEST_F(UpdateRun, AFailedReplacementIsAFailedFile) {
  // A target that rename() cannot replace: a folder with something in it.
  folder.write("busy/inside", "x");
  const auto before = Snapshot(appDir);
  Serve(Manifest(FileElement(Url("a"), "busy", "new")));
  ServeFile("a", "new");
  Run();
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, Line("busy", "失败!")}));
  EXPECT_EQ(host.failureBoxes, 1);
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(Snapshot(appDir), before);
}

// ----- On the wire -----

// The real client against a scripted server: no request of a run carries a Range header, even
// with a temporary file already there, and the manifest's connection is not closed by the run.
TEST_F(UpdateRun, NoRequestCarriesARangeHeader) {
  testsupport::ScriptedServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string manifest = Manifest(FileElement(base + "/f/a", "a.dat", "AAAA") +
                                        FileElement(base + "/f/b", "b.dat", "BB"));
  folder.write("a.dat.tmp", "stale and longer than the new file");
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(manifest.size()) + "\r\n\r\n" +
            manifest)
      .ReadRequest()
      .Send(testsupport::ScriptedServer::Reply("200 OK", vendorKey.Sign(manifest)))
      .Close();
  server.AddConnection().ReadRequest().Send(testsupport::ScriptedServer::Reply("200 OK", "AAAA"));
  server.AddConnection().ReadRequest().Send(testsupport::ScriptedServer::Reply("200 OK", "BB"));
  torvek::THttpObj client;
  torvek::TUpdateRun run({appDir, base, key}, log, bar, client, host, host);
  run.RunUpdate();
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{kUpdating, Line("a.dat", "成功!"), Line("b.dat", "成功!")}));
  EXPECT_EQ(ReadAll(appDir + "a.dat"), "AAAA");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].rfind("GET /software/zelnar_torvek.xml HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[1].rfind("GET /software/zelnar_torvek.xml.sig HTTP/1.1\r\n", 0), 0u);
  for (const std::string& r : requests) EXPECT_EQ(r.find("Range"), std::string::npos) << r;
}

}  // namespace

namespace {

// A manifest reply past its cap, endless or just too long, is a manifest that cannot be fetched:
// the run ends without reading a further byte of it.
TEST_F(UpdateRun, AManifestPastItsCapEndsTheRunLikeOneThatCannotBeFetched) {
  testsupport::ScriptedServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // Well-formed and signed, so only its size stands in the way.
  std::string oversized = Manifest(FileElement(base + "/f/a", "a.dat", "AAAA")) + "<!--";
  oversized.resize(static_cast<size_t>(http::kMaxManifestBytes), ' ');
  oversized += "-->";
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(oversized.size()) + "\r\n\r\n" +
            oversized)
      .ReadRequest()
      .Send(testsupport::ScriptedServer::Reply("200 OK", vendorKey.Sign(oversized)));
  server.AddConnection().ReadRequest().Send(testsupport::ScriptedServer::Reply("200 OK", "AAAA"));
  const auto before = Snapshot(appDir);
  torvek::THttpObj client;
  torvek::TUpdateRun run({appDir, base, key}, log, bar, client, host, host);
  run.RunUpdate();
  EXPECT_EQ(log.lines, std::vector<std::string>{kUpdating});
  EXPECT_TRUE(host.started.empty());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(Snapshot(appDir), before);
}

}  // namespace

namespace {

// Two runs on one folder at once, the second against a server that sends a quarter of the file,
// holds the rest and then cuts it: the target ends either old or exactly the manifest's bytes,
// never a mixture of the two runs' writes.
TEST_F(UpdateRun, TwoRunsOnOneFolderNeverMixTheirBytes) {
  std::string content(256 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  folder.write("data.bin", "old");
  const std::string digest = torvektest::Sha256Hex(content);
  const std::string size = std::to_string(content.size());
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n";
  std::atomic<bool> firstHalfSent{false}, secondStarted{false}, secondDone{false}, firstDone{false};

  testsupport::ScriptedServer first, second;
  first.AddConnection()
      .ReadRequest()
      .Send(head + content.substr(0, content.size() / 2))
      .WaitUntil([&] {
        firstHalfSent = true;
        return secondStarted.load() || secondDone.load();
      })
      .Send(content.substr(content.size() / 2))
      .Close();
  second.AddConnection()
      .ReadRequest()
      .Send(head + content.substr(0, content.size() / 4))
      .WaitUntil([&] {
        secondStarted = true;
        return firstDone.load();
      })
      .Close();

  Log log2;
  Bar bar2;
  Host host2;
  torvek::THttpObj client1, client2;
  torvek::TUpdateRun run1({appDir, first.Url(""), key}, log, bar, client1, host, host);
  torvek::TUpdateRun run2({appDir, second.Url(""), key}, log2, bar2, client2, host2, host2);
  bool ok1 = false;
  std::thread t([&] {
    ok1 = run1.DownloadUpdateFile(first.Url("/data.bin"), "data.bin", digest, size);
    firstDone = true;
  });
  // The first run is writing its temporary file when the second begins.
  const auto halfWritten = [&] {
    struct stat st;
    return firstHalfSent.load() && ::stat((appDir + "data.bin.tmp").c_str(), &st) == 0 &&
           st.st_size >= static_cast<off_t>(content.size() / 2);
  };
  for (int i = 0; i < 3000 && !halfWritten(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(halfWritten());
  const bool ok2 = run2.DownloadUpdateFile(second.Url("/data.bin"), "data.bin", digest, size);
  secondDone = true;
  t.join();
  EXPECT_FALSE(ok2) << "the second run was cut and cannot have succeeded";
  const std::string now = ReadAll(appDir + "data.bin").toStdString();
  EXPECT_TRUE(now == "old" || now == content) << "the target holds a mixture";
  EXPECT_EQ(ok1, now == content);
}

// A server that trickles a trailer for ever, fast enough for the minimum rate, fails the file
// once the transfer's deadline (its size at the minimum rate, plus the head bound) has passed.
TEST_F(UpdateRun, AnEndlessTrailerFailsTheFileByItsDeadline) {
  testsupport::ScriptedServer server;
  std::atomic<bool> stop{false};
  auto& script = server.AddConnection().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n");
  // Short trailer lines, each well inside the head bound, for about a minute at most.
  for (int i = 0; i < 600; ++i)
    script.Send("X-Trailer-" + std::to_string(i) + ": " + std::string(200, 't') + "\r\n")
        .WaitUntil([&, n = 0]() mutable { return stop.load() || ++n > 2; });
  torvek::THttpObj client;
  http::Limits limits = client.client().limits();
  limits.replyHeadTimeoutMs = 1000;
  limits.minRateBytes = 1024;
  limits.rateWindowMs = 1000;
  client.client().SetLimits(limits);
  torvek::TUpdateRun run({appDir, server.Url(""), key}, log, bar, client, host, host);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(
      run.DownloadUpdateFile(server.Url("/a"), "a.dat", torvektest::Sha256Hex("new"), "3"));
  stop = true;
  // 1 s for the head plus 3 bytes at 1 KiB/s; far from the minute the trailer would run.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_FALSE(testsupport::Exists(appDir + "a.dat"));
}

}  // namespace
