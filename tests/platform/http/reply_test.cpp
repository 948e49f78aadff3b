// Which replies succeed, how their bodies are delimited and when the connection is kept, each
// case played by a scripted server byte for byte.
#include <gtest/gtest.h>

#include <QBuffer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::ScriptedServer;

const std::string kNext = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

struct ReplyCase {
  const char* name;
  std::string reply;
  bool ok;
  std::string body;  // the text of a success, the error body of a failure
  int status;        // the status a failure reports
  bool kept;         // the next request uses the same connection
  bool serverCloses = false;
};

std::string Big(char c, size_t n) { return std::string(n, c); }

// A chunked reply of n one-byte chunks, each with an extension of ext bytes (none when 0), then
// n trailer lines of trailer bytes each (none when 0). Extensions and trailers count against the
// head's 1 MiB bound.
std::string ManyChunks(int n, size_t ext, size_t trailer) {
  std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < n; ++i) r += (ext > 0 ? "1;x=" + Big('e', ext) : "1") + "\r\nc\r\n";
  r += "0\r\n";
  for (int i = 0; i < n && trailer > 0; ++i)
    r += "T" + std::to_string(i) + ": " + Big('t', trailer) + "\r\n";
  return r + "\r\n";
}

const std::vector<ReplyCase>& Cases() {
  static const std::vector<ReplyCase> cases = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello", 0,
       true},
      {"content length wins over chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", true, "abc",
       0, true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
       "world\r\n0\r\n\r\n",
       true, "hello world", 0, true},
      {"chunked with extensions, upper-case digits and trailers",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n"
       "A;name=v\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
       true, "0123456789", 0, true},
      {"length 0 yields to chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nTransfer-Encoding: "
       "chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
       true, "hi", 0, true},
      {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", 0, true},
      {"no length: up to the close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, "until the end",
       0, false, true},
      {"cut short by the close is a success", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       true, "abcd", 0, false, true},
      {"chunked cut short by the close",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true, "abc", 0, false,
       true},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", true, "", 0, true},
      {"206 succeeds", "HTTP/1.1 206 Partial Content\r\nContent-Length: 2\r\n\r\npa", true, "pa", 0,
       true},
      {"100 skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nyo",
       true, "yo", 0, true},
      {"two 100s skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nyo",
       true, "yo", 0, true},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nlf", true, "lf", 0, true},
      {"HTTP/1.0 and no reason", "HTTP/1.0 200\r\nContent-Length: 1\r\n\r\nx", true, "x", 0, true},
      {"connection close", "HTTP/1.1 200 OK\r\nConnection:  Close \r\nContent-Length: 2\r\n\r\nok",
       true, "ok", 0, false},
      {"proxy connection close",
       "HTTP/1.1 200 OK\r\nProxy-Connection: CLOSE\r\nContent-Length: 2\r\n\r\nok", true, "ok", 0,
       false},
      {"keep-alive is not close",
       "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true, "ok", 0,
       true},
      {"bytes beyond the body: not reused", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA",
       true, "ok", 0, false},
      {"longest header line",
       "HTTP/1.1 200 OK\r\nX: " + Big('a', 16381) + "\r\nContent-Length: 2\r\n\r\nok", true, "ok",
       0, true},
      {"header line one byte too long",
       "HTTP/1.1 200 OK\r\nX: " + Big('a', 16382) + "\r\nContent-Length: 2\r\n\r\nok", false, "",
       -1, false},
      {"status line too long", "HTTP/1.1 200 " + Big('K', 16400) + "\r\n\r\n", false, "", -1,
       false},
      {"301 with location",
       "HTTP/1.1 301 Moved\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved", false,
       "moved", 301, false},
      {"302 without location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", false, "", 302,
       false},
      {"307", "HTTP/1.1 307 Temporary\r\nContent-Length: 0\r\n\r\n", false, "", 307, false},
      {"200 with location", "HTTP/1.1 200 OK\r\nlocation: /x\r\nContent-Length: 2\r\n\r\nok", false,
       "ok", 200, false},
      {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", false, "", 304, false},
      {"404 body goes into the error",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here", false, "not here", 404,
       false},
      {"401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false, "", 401, false},
      {"407", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", false, "",
       407, false},
      {"500 chunked body",
       "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n\r\n", false, "bad",
       500, false},
      {"101", "HTTP/1.1 101 Switching\r\n\r\n", false, "", 101, false},
      {"malformed status", "HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n", false, "", -1, false},
      {"no status word", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false, "", -1, false},
      {"not HTTP at all", "hello\r\n\r\n", false, "", -1, false},
      {"malformed chunk size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false, "", -1,
       false},
      {"chunk extensions and trailers within the head bound", ManyChunks(30, 16000, 16000), true,
       Big('c', 30), 0, true},
      {"chunk extensions past the head bound", ManyChunks(70, 16000, 0), false, "", -1, false},
      // Bare chunk sizes are no head: any number of them reads whole.
      {"six hundred thousand bare one-byte chunks", ManyChunks(600000, 0, 0), true,
       Big('c', 600000), 0, true},
      {"trailer lines past the head bound", ManyChunks(70, 0, 16000), false, "", -1, false},
      {"closed before any reply", "", false, "", -1, false, true},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", false, "", -1, false, true},
  };
  return cases;
}

http::Limits FastLimits() {
  http::Limits l;
  l.errorBodyTimeoutMs = 300;
  l.replyIdleTimeoutMs = 20000;
  return l;
}

TEST(Reply, EveryRuleOfTheReply) {
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    auto& first = server.AddConnection().ReadRequest().Send(c.reply);
    if (c.serverCloses)
      first.Close();
    else
      first.ReadRequest().Send(kNext);
    server.AddConnection().ReadRequest().Send(kNext);

    http::HttpClient client;
    client.SetLimits(FastLimits());
    if (c.ok) {
      EXPECT_EQ(client.Get(server.Url("/a")), c.body);
    } else {
      try {
        client.Get(server.Url("/a"));
        ADD_FAILURE() << "no failure";
      } catch (const http::HttpError& e) {
        EXPECT_EQ(e.status(), c.status) << e.what();
        EXPECT_EQ(e.body(), c.body);
      }
    }
    // The next request works either way; it tells whether the connection was kept.
    EXPECT_EQ(client.Get(server.Url("/b")), "next");
    EXPECT_EQ(server.Accepted(), c.kept ? 1u : 2u);
  }
}

TEST(Reply, FailedReplyWritesNothingToTheStream) {
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")
      .Close();
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nmove")
      .Close();
  http::HttpClient client;
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  EXPECT_THROW(client.Get(server.Url("/a"), out), http::HttpError);
  EXPECT_THROW(client.Get(server.Url("/a"), out), http::HttpError);
  EXPECT_EQ(out.data(), QByteArray());
}

TEST(Reply, BodyIsWrittenFromTheStreamsPosition) {
  ScriptedServer server;
  const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n\x00\xff\r\n\xd6\xd0z";
  server.AddConnection().ReadRequest().Send(std::string(reply, sizeof reply - 1));
  http::HttpClient client;
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  out.write("ABCDEFGHIJ");
  out.seek(2);
  client.Get(server.Url("/bin"), out);
  EXPECT_EQ(out.data(), QByteArray("AB\x00\xff\r\n\xd6\xd0zJ", 10));
}

// A body the server closes on before it is whole still succeeds with what came, but the stream's
// caller learns that it is cut short; one that runs to the close without a stated length is whole.
TEST(Reply, StreamGetSaysWhetherTheBodyCameWhole) {
  struct Case {
    const char* name;
    std::string reply;
    std::string body;
    bool whole;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"stated length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nwhol", "whol", true},
      {"stated length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", "abcd",
       false},
      {"closed right after the head", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "", false},
      {"chunk cut short", chunked + "9\r\nabc", "abc", false},
      {"closed between chunks", chunked + "3\r\nabc\r\n", "abc", false},
      {"closed before a chunk's line end", chunked + "3\r\nabc", "abc", false},
      {"chunked with a trailer", chunked + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", "abc", true},
      {"closed in the trailer", chunked + "3\r\nabc\r\n0\r\nX-T: 1\r\n", "abc", true},
      {"no length: up to the close", "HTTP/1.1 200 OK\r\n\r\nto the end", "to the end", true},
      {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", true},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.AddConnection().ReadRequest().Send(c.reply).Close();
    http::HttpClient client;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_EQ(client.Get(server.Url("/a"), out), c.whole);
    EXPECT_EQ(out.data().toStdString(), c.body);
  }
}

TEST(Reply, DeviceThatRefusesWritesFailsTheRequest) {
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  http::HttpClient client;
  QBuffer readOnly;
  readOnly.open(QIODevice::ReadOnly);
  EXPECT_THROW(client.Get(server.Url("/a"), readOnly), http::HttpError);
}

TEST(Reply, ErrorBodyWaitEndsAfterItsOwnBound) {
  // A failed reply without a length on a connection the server keeps open: its body is read
  // for the error body's bound only, and the status is what fails.
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send("HTTP/1.1 404 Not Found\r\n\r\npartial").StaySilent();
  http::HttpClient client;
  http::Limits l;
  l.errorBodyTimeoutMs = 300;
  client.SetLimits(l);
  try {
    client.Get(server.Url("/a"));
    FAIL();
  } catch (const http::HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(e.body(), "partial");
  }
}

TEST(Reply, SilentServerFailsAfterTheIdleBound) {
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc")
      .StaySilent();
  server.AddConnection().ReadRequest().StaySilent();
  http::HttpClient client;
  http::Limits l;
  l.replyIdleTimeoutMs = 500;
  client.SetLimits(l);
  EXPECT_THROW(client.Get(server.Url("/mid-body")), http::HttpError);
  EXPECT_THROW(client.Get(server.Url("/no-head")), http::HttpError);
  EXPECT_EQ(http::HttpClient().limits().replyIdleTimeoutMs, http::kReplyIdleTimeoutMs);
}

TEST(Reply, ResetInsideTheBodyFails) {
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'))
      .Reset();
  http::HttpClient client;
  EXPECT_THROW(client.Get(server.Url("/a")), http::HttpError);
}

TEST(Reply, StaleKeptConnectionIsOpenedAgain) {
  // The server closes a kept connection between two requests; the next request must not be
  // lost on the dead connection.
  std::atomic<bool> closed{false};
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1")
      .Close()
      .WaitUntil([&] { return closed = true; });
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  http::HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/1")), "1");
  while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(client.Get(server.Url("/2")), "2");
  EXPECT_EQ(server.Accepted(), 2u);
}

TEST(Reply, KeptConnectionClosedInsteadOfAnAnswerIsOpenedAgain) {
  // The server takes the second request on the kept connection but closes instead of answering.
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1")
      .ReadRequest()
      .Close();
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  http::HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/1")), "1");
  EXPECT_EQ(client.Get(server.Url("/2")), "2");
  EXPECT_EQ(server.Requests().size(), 3u);
  // A new connection that closes without an answer is not tried again.
  server.AddConnection().ReadRequest().Close();
  client.Disconnect();
  EXPECT_THROW(client.Get(server.Url("/3")), http::HttpError);
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(Reply, DisconnectClosesAndTheNextRequestReconnects) {
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1");
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  http::HttpClient client;
  client.Disconnect();  // harmless without a connection
  EXPECT_EQ(client.Get(server.Url("/1")), "1");
  client.Disconnect();
  EXPECT_EQ(client.Get(server.Url("/2")), "2");
  EXPECT_EQ(server.Accepted(), 2u);
}

}  // namespace
