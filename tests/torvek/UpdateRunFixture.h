// What the update run's tests share: stand-ins for the window's log, bar and host and for the
// HTTP client, and a real program folder with the old deal browser in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"
#include "tests/support/TempDir.h"
#include "tests/torvek/UpdateFixtures.h"
#include "torvek/TUpdateRun.h"

namespace torvektest {

using testsupport::ReadAll;
using testsupport::TempDir;

const std::string kVendor = "http://vendor.test";
const std::string kManifestUrl = kVendor + "/software/zelnar_torvek.xml";

inline std::string Gbk(const char* utf8) { return rtl::ToGbk(QString::fromUtf8(utf8)); }
inline std::string Line(const std::string& target, const char* outcome) {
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
  // One case of a table: a program folder of its own and fresh stand-ins; the folder as it is.
  std::map<std::string, std::string> NewCase(const TempDir& fresh) {
    UseFolder(fresh);
    ResetStandIns();
    return Snapshot(appDir);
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

}  // namespace torvektest
