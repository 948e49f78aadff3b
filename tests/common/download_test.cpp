// Downloads into files: replaced on success, gone after a failure, an error when the file cannot
// be made; real nginx and tinyproxy on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
  std::vector<std::string> urls = {
      nginx.Url("/pic/missing.jpg"),
      "https://127.0.0.1:" + std::to_string(nginx.port()) + "/pic/a_250x250.jpg",
      cut.Url("/reset-in-the-body"),
  };
  // A body the server closes on before it is whole: the exchange succeeds, with the body cut
  // short, but cached that part would stand for the picture for good.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const auto& [name, reply] : std::vector<std::pair<std::string, std::string>>{
           {"/closed-inside-the-length",
            "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(2000, 'x')},
           {"/closed-after-the-head", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"},
           {"/closed-inside-a-chunk", chunked + "7d0\r\n" + std::string(1000, 'x')},
           {"/closed-between-chunks", chunked + "3e8\r\n" + std::string(1000, 'x') + "\r\n"},
       }) {
    cut.AddConnection().ReadRequest().Send(reply).Close();
    urls.push_back(cut.Url(name));
  }
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const std::string path = out.write("there.jpg", "an older picture");
    EXPECT_FALSE(common::DownloadFile(url, path));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(out.path() + "~there.jpg"));  // nor what it was written into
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

// Open descriptors of this process.
size_t OpenDescriptors() {
  return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// A pumped handler that raises, as a GUI handler may, with an error that is no HttpError.
struct HandlerFault {
  int point;
};

class ThrowingPump : public http::IPump {
 public:
  explicit ThrowingPump(std::function<void()> raise) : raise_(std::move(raise)) {}
  void Pump() override { raise_(); }

 private:
  std::function<void()> raise_;
};

TEST_F(Download, AnyErrorFromThePumpLeavesNoFileAndNoDescriptor) {
  // Where the pump runs: connecting, waiting for the reply head, and in the middle of a body
  // whose first part is in the file already.
  enum Point { kConnect, kRead, kDownload };
  for (Point point : {kConnect, kRead, kDownload}) {
    for (bool badAlloc : {false, true}) {
      SCOPED_TRACE(testing::Message() << "point " << point << (badAlloc ? " bad_alloc" : ""));
      const size_t before = OpenDescriptors();
      {
        std::unique_ptr<testsupport::StalledListener> stalled;
        testsupport::ScriptedServer server;
        std::string url;
        if (point == kConnect) {
          stalled = std::make_unique<testsupport::StalledListener>();
          url = "http://127.0.0.1:" + std::to_string(stalled->port()) + "/p.jpg";
        } else {
          for (int i = 0; i < 2; ++i) {
            auto& script = server.AddConnection().ReadRequest();
            if (point == kDownload)
              script.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                          std::string(3000, 'x'));
            script.StaySilent();
          }
          url = server.Url("/p.jpg");
        }
        ThrowingPump pump([&] {
          if (badAlloc) throw std::bad_alloc();
          throw HandlerFault{point};
        });
        http::AntiFreeze antiFreeze(pump);
        const std::string path = out.write("there.jpg", "an older picture");
        if (badAlloc) {
          EXPECT_THROW(common::DownloadFile(url, path), std::bad_alloc);
        } else {
          try {
            common::DownloadFile(url, path);
            ADD_FAILURE() << "the handler's error was swallowed";
          } catch (const HandlerFault& e) {
            EXPECT_EQ(e.point, point);
          }
        }
        EXPECT_FALSE(Exists(path));

        // The text form of a request releases its connection the same way.
        EXPECT_ANY_THROW(http::HttpClient().Get(url));
      }
      EXPECT_EQ(OpenDescriptors(), before);
    }
  }
}

TEST_F(Download, LargeFileStreamsWithFlatMemory) {
  constexpr uint64_t kSize = 64ull << 20;
  testsupport::WritePatternFile(site.file("big.bin"), kSize);
  testsupport::Nginx nginx(site.path());
  const std::string path = out.path() + "big.bin";
  testsupport::ResetPeakRss();
  const long before = testsupport::PeakRssKb();
  http::Limits uncapped = common::DownloadLimits();
  uncapped.maxBodyBytes = 0;
  EXPECT_TRUE(common::DownloadFile(nginx.Url("/big.bin"), path, uncapped));
  const long grown = testsupport::PeakRssKb() - before;
  EXPECT_LT(grown, 8 * 1024) << "peak grew by " << grown << " KiB";
  EXPECT_TRUE(testsupport::HoldsPattern(path, kSize));

  // With the picture cap, the same file fails past the cap and leaves nothing behind.
  static_assert(kSize > http::kMaxPictureBytes);
  EXPECT_FALSE(common::DownloadFile(nginx.Url("/big.bin"), path));
  EXPECT_FALSE(Exists(path));
}

}  // namespace
