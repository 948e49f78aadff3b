// The update run against stand-ins for the window's log, bar and host and for the HTTP client,
// on a real program folder: which files arrive, what the log says, what is started, and that
// every refused manifest or file leaves the folder exactly as it was.
#include "torvek/TUpdateRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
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
  void Get(const rtl::Text& url, QIODevice& out) override {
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
  void Start(const rtl::Text& path) override { started.push_back(path); }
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
  // A folder where the temporary file would go.
  ::mkdir((appDir + "a.dat.tmp").c_str(), 0755);
  Serve(Manifest(FileElement(Url("a"), "a.dat", "A")));
  ServeFile("a", "A");
  auto run = MakeRun();
  EXPECT_THROW(run.RunUpdate(), std::exception);
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUpdating, "a.dat" + Gbk(": 正在下载......")}));
  EXPECT_EQ(host.terminations, 0);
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
    if (c.accepted) {
      EXPECT_EQ(ReadAll(appDir + "Zelnar2"), "new browser");
      EXPECT_EQ(host.started, std::vector<std::string>{appDir + "Zelnar2"});
    } else {
      ExpectEndedWithoutManifest();
      EXPECT_EQ(Snapshot(appDir), before);
    }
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
