// The bounds that keep a broken or hostile server from freezing a program or filling its memory:
// each is shortened here and shown to hold against the scripted server, with generous margins.
#include <gtest/gtest.h>

#include <QBuffer>
#include <chrono>
#include <string>
#include <thread>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedServer;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A script step that lets ms pass.
std::function<bool()> After(int ms) {
  auto until = std::make_shared<Clock::time_point>();
  return [until, ms] {
    if (*until == Clock::time_point()) *until = Clock::now() + std::chrono::milliseconds(ms);
    return Clock::now() >= *until;
  };
}

// Sends piece every ms milliseconds, count times, then stays silent.
void Trickle(ScriptedServer::Script& script, const std::string& piece, int ms, int count) {
  for (int i = 0; i < count; ++i) script.WaitUntil(After(ms)).Send(piece);
  script.StaySilent();
}

http::Limits Short() {
  http::Limits l;
  l.replyIdleTimeoutMs = 20000;  // never the bound that ends these
  return l;
}

TEST(Bounds, BodyCapEndsEveryKindOfBody) {
  const std::string big(200000, 'x');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 200; ++i) chunked += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
  const std::string replies[] = {
      chunked,
      "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big,
      "HTTP/1.1 200 OK\r\n\r\n" + big,
  };
  for (const std::string& reply : replies) {
    for (bool toDevice : {false, true}) {
      SCOPED_TRACE(reply.substr(0, 40) + (toDevice ? " (device)" : " (text)"));
      ScriptedServer server;
      server.AddConnection().ReadRequest().Send(reply).StaySilent();
      http::HttpClient client;
      http::Limits l = Short();
      l.maxBodyBytes = 10000;
      client.SetLimits(l);
      QByteArray written;
      QBuffer out(&written);
      out.open(QIODevice::WriteOnly);
      try {
        if (toDevice)
          client.Get(server.Url("/big"), out);
        else
          client.Get(server.Url("/big"));
        ADD_FAILURE() << "no error";
      } catch (const http::HttpError& e) {
        EXPECT_STREQ(e.what(), "Reply body too large");
      }
      EXPECT_LE(written.size(), 10000);
    }
  }
  // A body of exactly the cap passes.
  ScriptedServer server;
  server.AddConnection().ReadRequest().Send(
      ScriptedServer::Reply("200 OK", std::string(10000, 'y')));
  http::HttpClient client;
  http::Limits l = Short();
  l.maxBodyBytes = 10000;
  client.SetLimits(l);
  EXPECT_EQ(client.Get(server.Url("/exact")).size(), 10000u);

  // A length stated far beyond any memory, cut short by the close, gives what came, as a shorter
  // one does, whatever the cap.
  for (const int64_t cap : {int64_t{0}, int64_t{10000}, int64_t{1} << 40}) {
    SCOPED_TRACE(cap);
    ScriptedServer liar;
    liar.AddConnection()
        .ReadRequest()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 9000000000000000000\r\n\r\nabcd")
        .Close();
    http::HttpClient client;
    http::Limits limits = Short();
    limits.maxBodyBytes = cap;
    client.SetLimits(limits);
    EXPECT_EQ(client.Get(liar.Url("/liar")), "abcd");
  }
}

TEST(Bounds, HeadMustBeCompleteInTime) {
  // One header byte every 100 ms: the idle bound alone would never end it.
  ScriptedServer server;
  auto& script = server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nX-Slow: ");
  Trickle(script, "a", 100, 600);
  http::HttpClient client;
  http::Limits l = Short();
  l.replyHeadTimeoutMs = 1000;
  client.SetLimits(l);
  const Clock::time_point start = Clock::now();
  EXPECT_THROW(client.Get(server.Url("/slow-head")), http::HttpTimeout);
  EXPECT_LT(SecondsSince(start), 15);
}

TEST(Bounds, TextReplyMustBeCompleteInTime) {
  ScriptedServer server;
  auto& script = server.AddConnection().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
  Trickle(script, "b", 100, 600);
  http::HttpClient client;
  http::Limits l = Short();
  l.textReplyTimeoutMs = 1500;
  client.SetLimits(l);
  const Clock::time_point start = Clock::now();
  EXPECT_THROW(client.Get(server.Url("/slow-body")), http::HttpTimeout);
  EXPECT_LT(SecondsSince(start), 15);
}

TEST(Bounds, FileDownloadBelowTheMinimumRateFails) {
  // 10 bytes per 100 ms is 200 bytes per 2 s; the floor is 1000 bytes per 2 s window, which the
  // fast case (2000 bytes every 100 ms) passes even on a busy machine.
  for (bool slow : {true, false}) {
    SCOPED_TRACE(slow ? "slow" : "fast enough");
    ScriptedServer server;
    auto& script = server.AddConnection().ReadRequest().Send(
        "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n");
    if (slow)
      Trickle(script, std::string(10, 'r'), 100, 300);
    else
      for (int i = 0; i < 10; ++i) script.WaitUntil(After(100)).Send(std::string(2000, 'f'));
    http::HttpClient client;
    http::Limits l = Short();
    l.minRateBytes = 1000;
    l.rateWindowMs = 2000;
    client.SetLimits(l);
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    const Clock::time_point start = Clock::now();
    if (slow) {
      EXPECT_THROW(client.Get(server.Url("/file"), out), http::HttpTimeout);
      EXPECT_LT(SecondsSince(start), 15);
    } else {
      EXPECT_NO_THROW(client.Get(server.Url("/file"), out));
      EXPECT_EQ(written.size(), 20000);
    }
  }
}

// A connection that never completes, and a server that accepts and never answers: the request's
// deadline ends both, and so does a cancel from another thread, at once, whatever the bounds.
TEST(Bounds, DeadlineOrCancelEndsConnectingAndWaiting) {
  testsupport::StalledListener stalled;
  ScriptedServer silent;
  silent.AddConnection().ReadRequest().StaySilent();
  silent.AddConnection().ReadRequest().StaySilent();
  for (const bool cancel : {false, true}) {
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(stalled.port()) + "/p", silent.Url("/p")}) {
      SCOPED_TRACE(url + (cancel ? ", cancelled" : ", deadline"));
      http::HttpClient client;
      std::thread canceller;
      if (cancel) {
        canceller = std::thread([&client] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          client.Cancel();
        });
      } else {
        http::Limits l = Short();
        l.deadline = Clock::now() + std::chrono::milliseconds(800);
        client.SetLimits(l);
      }
      QBuffer out;
      out.open(QIODevice::WriteOnly);
      const Clock::time_point start = Clock::now();
      if (cancel) {
        EXPECT_THROW(client.Get(url, out), http::HttpCancelled);
        EXPECT_LT(SecondsSince(start), 1.5);
        canceller.join();
        // And every later request fails at once, without connecting.
        const size_t accepted = silent.Accepted();
        EXPECT_THROW(client.Get(silent.Url("/again")), http::HttpCancelled);
        EXPECT_EQ(silent.Accepted(), accepted);
      } else {
        EXPECT_THROW(client.Get(url, out), http::HttpTimeout);
        EXPECT_LT(SecondsSince(start), 15);
      }
    }
  }
}

}  // namespace

// The moment by which a server must answer ends a connection that is never made and a reply head
// that never comes; a body that comes on after the head is not cut by it.
TEST(Bounds, AServerMustAnswerByItsMomentAndMayThenSendOn) {
  testsupport::StalledListener stalled;
  ScriptedServer server;
  server.AddConnection().ReadRequest().StaySilent();
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab")
      .WaitUntil(After(1200))
      .Send("cd");
  const auto answerBy = [] {
    http::Limits l = Short();
    l.answerBy = Clock::now() + std::chrono::milliseconds(500);
    return l;
  };
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(stalled.port()) + "/p", server.Url("/silent")}) {
    SCOPED_TRACE(url);
    http::HttpClient client;
    client.SetLimits(answerBy());
    const Clock::time_point start = Clock::now();
    EXPECT_THROW(client.Get(url), http::HttpTimeout);
    EXPECT_LT(SecondsSince(start), 15);
  }
  http::HttpClient client;
  client.SetLimits(answerBy());
  EXPECT_EQ(client.Get(server.Url("/slow")), "abcd");
}
