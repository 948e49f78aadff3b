// Whole exchanges with a real web server and a real proxy on loopback.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/http/HttpClient.h"
#include "tests/support/Nginx.h"
#include "tests/support/PatternFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tinyproxy.h"

namespace {

using testsupport::Nginx;
using testsupport::TempDir;
using testsupport::Tinyproxy;

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    site.write("software/zelnar_version.php", "3.0.1.0");
    site.write("img/a_250x250.jpg", QByteArray("\xff\xd8\xff\xe0 jpeg\x00\x01", 12));
    site.write("empty.txt", "");
  }
  TempDir site;
};

TEST_F(Exchange, ServerGivesFilesAndKeepsTheConnection) {
  Nginx nginx(site.path(), "location = /moved { return 302 /software/zelnar_version.php; }");
  http::HttpClient client;
  EXPECT_EQ(client.Get(nginx.Url("/software/zelnar_version.php")), "3.0.1.0");
  EXPECT_EQ(client.Get(nginx.Url("/img/a_250x250.jpg")),
            std::string("\xff\xd8\xff\xe0 jpeg\x00\x01", 12));
  EXPECT_EQ(client.Get(nginx.Url("/empty.txt")), "");
  try {
    client.Get(nginx.Url("/missing.jpg"));
    FAIL();
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.status(), 404);
  }
  try {
    client.Get(nginx.Url("/moved"));
    FAIL();
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.status(), 302);
  }
  EXPECT_EQ(client.Get(nginx.Url("/software\\zelnar_version.php")), "3.0.1.0");
}

TEST_F(Exchange, ThroughTheProxy) {
  Nginx nginx(site.path());
  Tinyproxy proxy;
  http::HttpClient client;
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.port());
  EXPECT_EQ(client.Get(nginx.Url("/software/zelnar_version.php")), "3.0.1.0");
  EXPECT_EQ(client.Get(nginx.Url("/img/a_250x250.jpg")).size(), 12u);
  EXPECT_THROW(client.Get(nginx.Url("/missing.jpg")), http::HttpError);
  EXPECT_NE(proxy.Log().find("/software/zelnar_version.php"), std::string::npos);
  EXPECT_NE(nginx.AccessLog().find("GET /img/a_250x250.jpg"), std::string::npos);
}

TEST_F(Exchange, LargeDownloadStreamsWithFlatMemory) {
  constexpr uint64_t kSize = 64ull << 20;
  testsupport::WritePatternFile(site.file("big.bin"), kSize);
  Nginx nginx(site.path());
  Tinyproxy proxy;
  TempDir out;
  for (bool viaProxy : {false, true}) {
    SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
    const std::string path = out.file(viaProxy ? "proxied.bin" : "direct.bin");
    http::HttpClient client;
    if (viaProxy) {
      client.SetProxyServer("127.0.0.1");
      client.SetProxyPort(proxy.port());
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    testsupport::ResetPeakRss();
    const long before = testsupport::PeakRssKb();
    client.Get(nginx.Url("/big.bin"), file);
    const long grown = testsupport::PeakRssKb() - before;
    file.close();
    // The body passes through a fixed buffer: the peak must not follow the file's size.
    EXPECT_LT(grown, 8 * 1024) << "peak grew by " << grown << " KiB";
    EXPECT_TRUE(testsupport::HoldsPattern(path, kSize));
  }
}

}  // namespace
