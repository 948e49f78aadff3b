// The browser proxy text and how it reaches a client.
#include "common/Proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One text and what it should parse to; host and port are compared only when ok is true.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  std::string host;
  int port;
};

TEST(ParseProxyServer, TableOfTexts) {
  // At most ten characters after the first colon are converted: "00000008080" is cut to
  // "0000000808" and gives 808, not 8080. The same cut leaves "8080;https" in the per-protocol
  // form, which is no number, so that text fails.
  const std::vector<ParseCase> cases = {
      {"host and port", "proxy.example.cn:8080", true, "proxy.example.cn", 8080},
      {"address and port", "10.0.0.1:3128", true, "10.0.0.1", 3128},
      {"digits only: port, no server", "8080", true, "", 8080},
      {"ten-character port text", "p:0000008080", true, "p", 8080},
      {"eleven characters: only ten converted", "p:00000008080", true, "p", 808},
      {"characters after the ten are ignored", "p:0000000080junk", true, "p", 80},
      {"blank after the colon skipped", "p: 8080", true, "p", 8080},
      {"blank after the digits fails", "p:8080 ", false, "", 0},
      {"hexadecimal port", "p:$1F90", true, "p", 8080},
      {"colon first: empty host", ":8080", true, "", 8080},
      {"empty port", "proxy:", false, "", 0},
      {"empty text", "", false, "", 0},
      {"host without colon", "proxy.example.cn", false, "", 0},
      {"per-protocol form", "http=p1:8080;https=p2:8443", false, "", 0},
      {"port beyond 32 bits", "p:9999999999", false, "", 0},
      {"only the first colon counts", "p:81:82", false, "", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Start values that no row expects, so a failed parse can be seen to leave both outputs
    // untouched.
    rtl::Text host = "unchanged";
    int port = -7;
    EXPECT_EQ(common::ParseProxyServer(c.text, host, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(host, "unchanged");
      EXPECT_EQ(port, -7);
    }
  }
}

struct EnvCase {
  const char* name;
  const char* value;  // nullptr: the variable is not set
  std::string server;
  int port;
};

TEST(SetHttpProxy, FromTheEnvironmentVariable) {
  const std::vector<EnvCase> cases = {
      {"not set: client keeps its values", nullptr, "old", 1},
      {"empty: client keeps its values", "", "old", 1},
      {"scheme and path removed", "http://proxy.example.cn:3128/", "proxy.example.cn", 3128},
      {"bare host and port", "127.0.0.1:8888", "127.0.0.1", 8888},
      {"user and password removed", "http://u:p@gw.example.cn:81", "gw.example.cn", 81},
      {"no port: nothing set", "http://proxy.example.cn/", "old", 1},
      {"digits only: port set, no server", "8080", "", 8080},
  };
  // The variable belongs to the whole process, so it is put back at the end for later tests. The
  // value is copied because setenv and unsetenv may invalidate the pointer from getenv.
  const char* saved = std::getenv("http_proxy");
  const std::string savedValue = saved ? saved : "";
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value)
      setenv("http_proxy", c.value, 1);
    else
      unsetenv("http_proxy");
    http::HttpClient client;
    // Known values set beforehand tell "left alone" from "overwritten": a row expecting "old" and
    // 1 means nothing was set, while the digits-only row must replace the server with an empty
    // text.
    client.SetProxyServer("old");
    client.SetProxyPort(1);
    common::SetHttpProxy(client);
    EXPECT_EQ(client.ProxyServer(), c.server);
    EXPECT_EQ(client.ProxyPort(), c.port);
  }
  // Tests the pointer, not the copy, because a variable that was unset and one that was empty both
  // leave savedValue empty.
  if (saved)
    setenv("http_proxy", savedValue.c_str(), 1);
  else
    unsetenv("http_proxy");
}

}  // namespace
