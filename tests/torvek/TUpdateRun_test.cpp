// The update run against stand-ins for the window's log, bar and host and for the HTTP client,
// on a real program folder: the manifest, its signature and version, what the log says, what is
// started, and that every refused manifest leaves the folder exactly as it was.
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

#include "updates/ContainedPath.h"
#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "tests/torvek/UpdateRunFixture.h"
#include "torvek/THttpObj.h"

namespace {

using namespace torvektest;
using testsupport::ReadAll;
using testsupport::TempDir;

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
    // A stale temporary file goes once its target has been fetched (into it), and only then.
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
  const auto before = Snapshot(appDir);
  Serve(Manifest(FileElement(Url("a"), "a.dat", "A") + FileElement(Url("b"), "b.dat", "B") +
                 "<FILE SOURCEFILE='" + Url("c") + "' SHA256='00' SIZE='1'/>" +
                 FileElement(Url("d"), "d.dat", "D")));
  for (const char* n : {"a", "b", "c", "d"}) ServeFile(n, "ABCD"[n[0] - 'a'] + std::string());
  auto run = MakeRun();
  EXPECT_THROW(run.RunUpdate(), std::exception);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{kUpdating, Line("a.dat", "成功!"), Line("b.dat", "成功!")}));
  // The files fetched before the error are not put in place, and nothing of them stays.
  EXPECT_EQ(Snapshot(appDir), before);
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
    const auto before = NewCase(fresh);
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
    const auto before = NewCase(fresh);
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
