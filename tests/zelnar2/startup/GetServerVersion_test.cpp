// The version request against a scripted loopback vendor server, byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/ScriptedServer.h"
#include "zelnar2/startup/ServerVersion.h"

namespace {

using startup::GetServerVersion;
using testsupport::ScriptedServer;

// The browser proxy comes from the environment; no test may inherit one by accident.
class GetServerVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
  }
  // Runs even when a failed ASSERT leaves the test early, so the proxy set by one test cannot
  // reach the next.
  void TearDown() override { ::unsetenv("http_proxy"); }
};

struct ReplyCase {
  const char* name;
  std::string reply;
  std::string result;
};

TEST_F(GetServerVersionTest, ReplyTable) {
  const std::string redirect =
      ScriptedServer::Reply("302 Found", "4", "Location: http://127.0.0.1:1/x\r\n");
  const ReplyCase cases[] = {
      {"equal", ScriptedServer::Reply("200 OK", "3.0.0.0"), "3.0.0.0"},
      {"later", ScriptedServer::Reply("200 OK", "3.0.1"), "3.0.1"},
      {"seven bytes kept", ScriptedServer::Reply("200 OK", "10.0.00"), "10.0.00"},
      {"eight bytes", ScriptedServer::Reply("200 OK", "3.0.0.10"), "3.0.0.0"},
      {"line break counts", ScriptedServer::Reply("200 OK", "3.1\r\n"), "3.1\r\n"},
      {"line break too long", ScriptedServer::Reply("200 OK", "3.0.0.0\r\n"), "3.0.0.0"},
      {"bytes untouched", ScriptedServer::Reply("200 OK", std::string("\xA2\xF2 \0a", 5)),
       std::string("\xA2\xF2 \0a", 5)},
      {"empty", ScriptedServer::Reply("200 OK", ""), ""},
      {"not found", ScriptedServer::Reply("404 Not Found", "4"), "3.0.0.0"},
      {"server error", ScriptedServer::Reply("500 Internal Server Error", "4"), "3.0.0.0"},
      {"redirect", redirect, "3.0.0.0"},
      {"garbage", "not http at all\r\n\r\n", "3.0.0.0"},
      {"closed without reply", "", "3.0.0.0"},
  };
  for (const ReplyCase& c : cases) {
    // A fresh server for each case keeps the request count below to that case alone.
    ScriptedServer vendor;
    vendor.AnswerEveryConnection(c.reply);
    EXPECT_EQ(GetServerVersion(vendor.Url("")), c.result) << c.name;
    const auto requests = vendor.Requests();
    // Exactly one request means no retry, even after a connection closed without a reply. It must
    // be an ASSERT because requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].rfind("GET /software/zelnar_version.php HTTP/1.1\r\n", 0), 0u)
        << c.name << ": " << requests[0];
  }
}

TEST_F(GetServerVersionTest, EndlessBodyEndsAtTheVersionCap) {
  // A chunked body that goes on and on (here 8 MiB and then silence): the request stops at the
  // cap, long before the idle bound, and the program starts as the version it is.
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal, so "400" announces the 1024 bytes that follow. No zero-size chunk
  // is added, so the body never reaches its end.
  for (int i = 0; i < 8 * 1024; ++i) reply += "400\r\n" + std::string(1024, '9') + "\r\n";
  ScriptedServer vendor;
  vendor.AddConnection().ReadRequest().Send(reply).StaySilent();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetServerVersion(vendor.Url("")), "3.0.0.0");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30);
}

TEST_F(GetServerVersionTest, UnreachableServerGivesTheBuiltInVersion) {
  std::string url;
  {
    ScriptedServer closed;
    url = closed.Url("");
  }  // nothing listens on that port any more
  EXPECT_EQ(GetServerVersion(url), "3.0.0.0");
}

TEST_F(GetServerVersionTest, GoesThroughTheBrowserProxy) {
  ScriptedServer proxy;
  proxy.AnswerEveryConnection(ScriptedServer::Reply("200 OK", "3.2"));
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port()) + "/").c_str(), 1);
  // Names under .invalid never resolve, so "3.2" can only have come through the proxy.
  EXPECT_EQ(GetServerVersion("http://vendor.invalid:8080"), "3.2");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the whole address in the request line, where the direct requests in ReplyTable
  // carry only the path.
  EXPECT_EQ(requests[0].rfind(
                "GET http://vendor.invalid:8080/software/zelnar_version.php HTTP/1.1\r\n", 0),
            0u)
      << requests[0];
}

}  // namespace
