// Downloads into files: replaced on success, gone after a failure, an error when the file cannot
// be made; real nginx and tinyproxy on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/DownloadFile.h"
#include "platform/http/HttpClient.h"
#include "tests/support/Nginx.h"
#include "tests/support/PatternFile.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tinyproxy.h"

namespace {

using testsupport::Exists;
using testsupport::ReadAll;
using testsupport::TempDir;

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    site.write("pic/a_250x250.jpg", QByteArray("\xff\xd8 picture \x00\xd9", 13));
  }
  void TearDown() override { unsetenv("http_proxy"); }
  TempDir site;
  TempDir out;
};

TEST_F(Download, SuccessReplacesTheFileAndMakesItsFolders) {
  testsupport::Nginx nginx(site.path());
  const std::string path = out.path() + "image/ab/c.jpg";
  EXPECT_TRUE(common::DownloadFile(nginx.Url("/pic/a_250x250.jpg"), path));
  EXPECT_EQ(ReadAll(path), QByteArray("\xff\xd8 picture \x00\xd9", 13));

  // An older, longer file of that name leaves nothing behind.
  out.write("old.jpg", QByteArray(5000, 'o'));
  EXPECT_TRUE(common::DownloadFile(nginx.Url("/pic/a_250x250.jpg"), out.path() + "old.jpg"));
  EXPECT_EQ(ReadAll(out.path() + "old.jpg").size(), 13);
}

TEST_F(Download, FailedRequestDeletesTheFile) {
  testsupport::Nginx nginx(site.path());
  testsupport::ScriptedServer cut;
  cut.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(2000, 'x'))
      .Reset();
  const std::vector<std::string> urls = {
      nginx.Url("/pic/missing.jpg"),
      "https://127.0.0.1:" + std::to_string(nginx.port()) + "/pic/a_250x250.jpg",
      cut.Url("/reset-in-the-body"),
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const std::string path = out.write("there.jpg", "an older picture");
    EXPECT_FALSE(common::DownloadFile(url, path));
    EXPECT_FALSE(Exists(path));
  }
}

TEST_F(Download, FileThatCannotBeCreatedRaisesBeforeAnyRequest) {
  testsupport::ScriptedServer server;
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // A plain file stands where a folder should be made.
  const std::string blocker = out.write("blocker", "file");
  EXPECT_THROW(common::DownloadFile(server.Url("/first"), blocker + "/sub/x.jpg"),
               common::EFCreateError);
  EXPECT_THROW(common::DownloadFile(server.Url("/first"), out.path()), common::EFCreateError);
  EXPECT_EQ(ReadAll(blocker), QByteArray("file"));
  // The first request the server sees is this one.
  http::HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/after")), "ok");
  EXPECT_EQ(server.Request(0).substr(0, 11), "GET /after ");
}

TEST_F(Download, GoesThroughTheBrowserProxy) {
  testsupport::Nginx nginx(site.path());
  testsupport::Tinyproxy proxy;
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port()) + "/").c_str(), 1);
  const std::string path = out.path() + "p.jpg";
  EXPECT_TRUE(common::DownloadFile(nginx.Url("/pic/a_250x250.jpg"), path));
  EXPECT_EQ(ReadAll(path).size(), 13);
  EXPECT_NE(proxy.Log().find("/pic/a_250x250.jpg"), std::string::npos);
}

TEST_F(Download, LargeFileStreamsWithFlatMemory) {
  constexpr uint64_t kSize = 64ull << 20;
  testsupport::WritePatternFile(site.file("big.bin"), kSize);
  testsupport::Nginx nginx(site.path());
  const std::string path = out.path() + "big.bin";
  testsupport::ResetPeakRss();
  const long before = testsupport::PeakRssKb();
  EXPECT_TRUE(common::DownloadFile(nginx.Url("/big.bin"), path));
  const long grown = testsupport::PeakRssKb() - before;
  EXPECT_LT(grown, 8 * 1024) << "peak grew by " << grown << " KiB";
  EXPECT_TRUE(testsupport::HoldsPattern(path, kSize));
}

}  // namespace
