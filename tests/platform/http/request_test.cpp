// The bytes a GET puts on the wire, with and without a proxy and cookies, and the addresses that
// fail before any connection is made.
#include <gtest/gtest.h>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::ScriptedServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kTail =
    "Content-Type: text/html\r\n"
    "HOST\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// The expected request: request line, the fixed lines with the given Host line, an optional
// Cookie line, the empty line.
std::string Expected(const std::string& requestLine, const std::string& host,
                     const std::string& cookie = {}) {
  std::string tail = kTail;
  tail.replace(tail.find("HOST"), 4, "Host: " + host);
  return requestLine + "\r\n" + tail + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
         "\r\n";
}

struct DirectCase {
  const char* name;
  std::string target;  // appended to "http://127.0.0.1:<port>" unless it holds "PORT"
  std::string requestTarget;
};

TEST(Request, DirectRequestsAreWrittenExactlyAsAddressed) {
  const std::vector<DirectCase> cases = {
      {"plain path", "/software/zelnar_version.php", "/software/zelnar_version.php"},
      {"query kept, fragment dropped", "/software/zelnar2_item.php?num_iid=42#top",
       "/software/zelnar2_item.php?num_iid=42"},
      {"blanks and GBK bytes not encoded", "/q.php?k=a b&n=\xd6\xd0\xce\xc4",
       "/q.php?k=a b&n=\xd6\xd0\xce\xc4"},
      {"percent escapes left alone", "/a%20b/c.jpg?x=%2F", "/a%20b/c.jpg?x=%2F"},
      {"no path", "", "/"},
      {"query without path", "?a=1", "/?a=1"},
      {"slash in the query", "/r.php?u=http://x/y", "/r.php?u=http://x/y"},
      {"backslashes become slashes", "\\img\\a_250x250.jpg", "/img/a_250x250.jpg"},
      {"user name and password not sent", "USERINFO/x", "/x"},
  };
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.AddConnection().ReadRequest().Send(kOk);
    const std::string port = std::to_string(server.port());
    std::string address = "http://127.0.0.1:" + port + c.target;
    if (c.target.rfind("USERINFO", 0) == 0)
      address = "http://user:secret@127.0.0.1:" + port + c.target.substr(8);
    http::HttpClient client;
    EXPECT_EQ(client.Get(address), "ok");
    EXPECT_EQ(server.Request(0),
              Expected("GET " + c.requestTarget + " HTTP/1.1", "127.0.0.1:" + port));
  }
}

TEST(Request, BackslashesAnywhereInTheAddressBecomeSlashes) {
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send(kOk);
  const std::string port = std::to_string(server.port());
  http::HttpClient client;
  EXPECT_EQ(client.Get("http:\\\\127.0.0.1:" + port + "\\a\\b.txt"), "ok");
  EXPECT_EQ(server.Request(0), Expected("GET /a/b.txt HTTP/1.1", "127.0.0.1:" + port));
}

struct ProxyCase {
  const char* name;
  std::string address;
  std::string requestLine;
  std::string host;
};

TEST(Request, ThroughAProxyTheTargetIsAbsoluteWithItsPort) {
  const std::vector<ProxyCase> cases = {
      {"default port written", "http://pics.example.test/i/a.jpg",
       "GET http://pics.example.test:80/i/a.jpg HTTP/1.1", "pics.example.test"},
      {"explicit 80 written", "http://pics.example.test:80/a?b=c#d",
       "GET http://pics.example.test:80/a?b=c HTTP/1.1", "pics.example.test"},
      {"other port", "http://vendor.example.test:18480/software/zelnar2_items.php",
       "GET http://vendor.example.test:18480/software/zelnar2_items.php HTTP/1.1",
       "vendor.example.test:18480"},
      {"no path", "http://vendor.example.test", "GET http://vendor.example.test:80/ HTTP/1.1",
       "vendor.example.test"},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy;
    proxy.AddConnection().ReadRequest().Send(kOk);
    http::HttpClient client;
    client.SetProxyServer("127.0.0.1");
    client.SetProxyPort(proxy.port());
    EXPECT_EQ(client.Get(c.address), "ok");
    EXPECT_EQ(proxy.Request(0), Expected(c.requestLine, c.host));
  }
}

TEST(Request, StoredCookiesFollowTheUserAgentLine) {
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send(
          "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\nSet-Cookie: lang=zh\r\n"
          "Content-Length: 2\r\n\r\nok")
      .ReadRequest()
      .Send(kOk);
  const std::string port = std::to_string(server.port());
  http::HttpClient client;
  client.Get(server.Url("/login"));
  client.Get(server.Url("/software/zelnar2_items.php"));
  EXPECT_EQ(server.Request(0), Expected("GET /login HTTP/1.1", "127.0.0.1:" + port));
  const std::string second = server.Request(1);
  // The jar orders cookies by path; both must be there, on one line, after the User-Agent.
  EXPECT_TRUE(second == Expected("GET /software/zelnar2_items.php HTTP/1.1", "127.0.0.1:" + port,
                                 "sid=abc; lang=zh") ||
              second == Expected("GET /software/zelnar2_items.php HTTP/1.1", "127.0.0.1:" + port,
                                 "lang=zh; sid=abc"))
      << second;
}

TEST(Request, CookiesGoThroughTheProxyForTheirHostOnly) {
  ScriptedServer proxy;
  proxy.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nSet-Cookie: t=1\r\nContent-Length: 2\r\n\r\nok")
      .ReadRequest()
      .Send(kOk)
      .ReadRequest()
      .Send(kOk);
  http::HttpClient client;
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.port());
  client.Get("http://a.example.test/x");
  client.Get("http://a.example.test/y");
  client.Get("http://b.example.test/z");
  EXPECT_EQ(proxy.Request(1),
            Expected("GET http://a.example.test:80/y HTTP/1.1", "a.example.test", "t=1"));
  EXPECT_EQ(proxy.Request(2),
            Expected("GET http://b.example.test:80/z HTTP/1.1", "b.example.test"));
}

TEST(Request, UnrequestableAddressesFailBeforeConnecting) {
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send(kOk);
  const std::string base = "127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::string> bad = {
      "https://" + base + "/secure",
      "ftp://" + base + "/file",
      base + "/no-scheme",
      "http:/" + base + "/one-slash",
      "http:///path-only",
      "http://" + base + "/a\r\nX-Injected: 1",
      "http://" + base + "/a?q=\nb",
      "http://" + base + std::string("/nul\0byte", 9),
      "http://127.0.0.1\r\nX: 1:" + std::to_string(server.port()) + "/",
      "http://" + base + "0000000/too-big-port",
      "http://127.0.0.1:8o/bad-port",
  };
  http::HttpClient client;
  for (const std::string& address : bad) {
    SCOPED_TRACE(address);
    EXPECT_THROW(client.Get(address), http::HttpError);
  }
  // The same through a proxy: still nothing leaves.
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(server.port());
  EXPECT_THROW(client.Get("https://www.example.test/"), http::HttpError);
  EXPECT_THROW(client.Get("http://www.example.test/a\rb"), http::HttpError);
  client.SetProxyServer("");

  // The first connection the server sees is the good request after them.
  EXPECT_EQ(client.Get("http://" + base + "/good"), "ok");
  EXPECT_EQ(server.Accepted(), 1u);
  EXPECT_EQ(server.Request(0).substr(0, 15), "GET /good HTTP/");
}

TEST(Request, RefusedConnectionAndUnknownHostFail) {
  int port;
  {
    ScriptedServer gone;
    port = gone.port();
  }
  http::HttpClient client;
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(port) + "/"), http::HttpError);
  EXPECT_THROW(client.Get("http://no-such-host.invalid/"), http::HttpError);
  // An unreachable proxy fails like an unreachable server.
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(port);
  EXPECT_THROW(client.Get("http://www.example.test/"), http::HttpError);
}

}  // namespace
