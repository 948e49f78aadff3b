// When pending events are pumped during a blocking request, and what a pumped handler may do
// with a client that is still busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::ScriptedServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class CountingPump : public http::IPump {
 public:
  void Pump() override {
    const int n = ++count;
    if (onPump) onPump(n);
  }
  std::atomic<int> count{0};
  std::function<void(int)> onPump;
};

TEST(AntiFreeze, IdleWaitsPumpUntilTheReplyComes) {
  CountingPump pump;
  ScriptedServer server;
  // The reply comes only once the client has pumped three times while waiting for it.
  server.AddConnection().ReadRequest().WaitUntil([&] { return pump.count >= 3; }).Send(kOk);
  http::AntiFreeze antiFreeze(pump);
  http::HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/slow")), "ok");
  EXPECT_GE(pump.count, 3);
}

TEST(AntiFreeze, DataThatKeepsComingStillPumps) {
  CountingPump pump;
  ScriptedServer server;
  // 2 s of a body in steps 20 ms apart: never an idle slice, so only the rule that the pump runs
  // while data flows hands the window's events over.
  const std::string body(100 * 1000, 'b');
  server.AddConnection()
      .ReadRequest()
      .SendPaced("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body, 1000, 20)
      .Close();
  http::AntiFreeze antiFreeze(pump);
  http::HttpClient client;
  EXPECT_EQ(client.Get(server.Url("/stream")).size(), body.size());
  // About sixteen; a loaded machine stretches the stream, which only adds pumps.
  EXPECT_GE(pump.count, 4);
}

TEST(AntiFreeze, NothingIsPumpedWithoutOne) {
  CountingPump pump;
  { http::AntiFreeze gone(pump); }
  EXPECT_EQ(http::AntiFreeze::Current(), nullptr);
  ScriptedServer server;
  server.AddConnection().ReadRequest().StaySilent();
  http::HttpClient client;
  http::Limits l;
  l.replyIdleTimeoutMs = 800;
  client.SetLimits(l);
  EXPECT_THROW(client.Get(server.Url("/silent")), http::HttpError);
  EXPECT_EQ(pump.count, 0);
}

TEST(AntiFreeze, RequestsOnOtherThreadsPumpNothing) {
  CountingPump pump;
  http::AntiFreeze antiFreeze(pump);
  ScriptedServer server;
  // Slow enough that a pumping client would pump.
  std::atomic<bool> late{false};
  server.AddConnection().ReadRequest().WaitUntil([&] { return late.load(); }).Send(kOk);
  std::string body;
  bool sawNone = false;
  std::thread other([&] {
    sawNone = http::AntiFreeze::Current() == nullptr;
    http::HttpClient client;
    body = client.Get(server.Url("/other"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  late = true;
  other.join();
  EXPECT_TRUE(sawNone);
  EXPECT_EQ(body, "ok");
  EXPECT_EQ(pump.count, 0);
  EXPECT_EQ(http::AntiFreeze::Current(), &pump);
}

TEST(AntiFreeze, ConnectionSetUpPumpsAndIsGivenUp) {
  CountingPump pump;
  testsupport::StalledListener stalled;
  http::AntiFreeze antiFreeze(pump);
  http::HttpClient client;
  http::Limits l;
  l.connectTimeoutMs = 600;
  client.SetLimits(l);
  try {
    client.Get("http://127.0.0.1:" + std::to_string(stalled.port()) + "/");
    FAIL() << "the connection should have been given up";
  } catch (const http::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  EXPECT_GE(pump.count, 1);
}

TEST(AntiFreeze, NewestInstancePumpsAndTheOlderReturns) {
  CountingPump outer, inner;
  http::AntiFreeze a(outer);
  {
    http::AntiFreeze b(inner);
    EXPECT_EQ(http::AntiFreeze::Current(), &inner);
  }
  EXPECT_EQ(http::AntiFreeze::Current(), &outer);
}

TEST(AntiFreeze, HandlerCannotStartASecondRequestOnABusyClient) {
  // A click handled while the client waits tries the same client again: its request fails at
  // once, its Disconnect waits for the running exchange, and that exchange ends untouched.
  CountingPump pump;
  http::HttpClient client;
  ScriptedServer server;
  ScriptedServer other;
  bool nestedFailed = false;
  bool busySeen = false;
  std::string otherBody;
  http::HttpClient otherClient;
  pump.onPump = [&](int n) {
    if (n != 1) return;
    busySeen = client.Busy();
    client.Disconnect();
    try {
      client.Get(server.Url("/second"));
    } catch (const http::HttpError&) {
      nestedFailed = true;
    }
    // Another client is free to work meanwhile.
    otherBody = otherClient.Get(other.Url("/elsewhere"));
  };
  server.AddConnection()
      .ReadRequest()
      .WaitUntil([&] { return pump.count >= 2; })
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst")
      .ReadRequest()
      .Send(kOk);
  server.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthird");
  other.AddConnection().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother");

  http::AntiFreeze antiFreeze(pump);
  EXPECT_EQ(client.Get(server.Url("/first")), "first");
  EXPECT_TRUE(busySeen);
  EXPECT_TRUE(nestedFailed);
  EXPECT_EQ(otherBody, "other");
  EXPECT_FALSE(client.Busy());
  // Only the first request reached the first connection.
  EXPECT_EQ(server.Requests().size(), 1u);
  // The deferred Disconnect closed it: the next request opens a new one.
  EXPECT_EQ(client.Get(server.Url("/third")), "third");
  EXPECT_EQ(server.Accepted(), 2u);
  EXPECT_EQ(server.Received(0).find("/second"), std::string::npos);
}

}  // namespace
