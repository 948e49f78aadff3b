// The request range and the transfer events that a progress bar follows, on the wire.
#include <gtest/gtest.h>

#include <QBuffer>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using testsupport::ScriptedServer;

const std::string kFixed =
    "Content-Type: text/html\r\n"
    "HOST\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

struct RangeCase {
  const char* name;
  int64_t start;
  int64_t end;
  std::string line;  // the Range line, or empty for none
};

TEST(Range, HeaderOnlyWhenStartOrEndIsSet) {
  const std::vector<RangeCase> cases = {
      {"both 0", 0, 0, ""},
      {"start only", 100, 0, "Range: bytes=100-\r\n"},
      {"end only", 0, 499, "Range: bytes=0-499\r\n"},
      {"both", 100, 199, "Range: bytes=100-199\r\n"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.AddConnection().ReadRequest().Send(ScriptedServer::Reply("200 OK", "ok"));
    http::HttpClient client;
    client.SetRangeStart(c.start);
    client.SetRangeEnd(c.end);
    EXPECT_EQ(client.Get(server.Url("/f.bin")), "ok");
    std::string fixed = kFixed;
    fixed.replace(fixed.find("HOST"), 4, "Host: 127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.Request(0), "GET /f.bin HTTP/1.1\r\n" + fixed + c.line + "\r\n");
  }
}

// Writes every event down as a word and a number.
class Recorder : public http::ITransferEvents {
 public:
  void WorkBegin(http::WorkMode mode, int64_t expected) override {
    Note(mode, "begin " + std::to_string(expected));
  }
  void Work(http::WorkMode mode, int64_t count) override {
    Note(mode, "work " + std::to_string(count));
  }
  void WorkEnd(http::WorkMode mode) override { Note(mode, "end"); }

  // The events with the running counts of each transfer folded into "rising to N": the split of
  // the bytes into reads is the network's business, the order and the totals are not.
  std::vector<std::string> Folded() const {
    std::vector<std::string> out;
    int64_t last = -1;
    for (const std::string& e : events) {
      if (e.rfind("work ", 0) == 0) {
        const int64_t n = std::stoll(e.substr(5));
        EXPECT_GT(n, last) << "counts must rise";
        last = n;
        if (!out.empty() && out.back().rfind("rising to ", 0) == 0) out.pop_back();
        out.push_back("rising to " + std::to_string(n));
      } else {
        last = 0;
        if (e.rfind("begin ", 0) == 0) last = -1;
        out.push_back(e);
      }
    }
    return out;
  }

  std::vector<std::string> events;

 private:
  void Note(http::WorkMode mode, const std::string& what) {
    EXPECT_EQ(mode, http::WorkMode::Read) << "sending a GET reports nothing";
    events.push_back(what);
  }
};

struct EventCase {
  const char* name;
  std::vector<std::string> pieces;  // sent one after another with a pause between
  bool closeAfter;
  std::string body;
  std::vector<std::string> folded;
};

TEST(TransferEvents, FollowTheWayTheBodyIsDelimited) {
  const std::string k5000(5000, 'x');
  const std::vector<EventCase> cases = {
      {"stated length, in pieces",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + k5000.substr(0, 1000),
        k5000.substr(1000, 3000), k5000.substr(4000)},
       false,
       k5000,
       {"begin 5000", "rising to 5000", "end"}},
      {"chunked: one transfer per chunk",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
        "5;ext=1\r\ndefgh\r\n0\r\n\r\n"},
       false,
       "abcdefgh",
       {"begin 3", "rising to 3", "end", "begin 5", "rising to 5", "end"}},
      {"up to the close",
       {"HTTP/1.1 200 OK\r\n\r\nfirst ", "second"},
       true,
       "first second",
       {"begin 0", "rising to 12", "end"}},
      {"empty up to the close", {"HTTP/1.1 200 OK\r\n\r\n"}, true, "", {"begin 0", "end"}},
      {"stated length cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"},
       true,
       "abcd",
       {"begin 10", "rising to 4", "end"}},
      {"length 0: no body, no transfer",
       {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
       false,
       "",
       {}},
      {"204: no body, no transfer", {"HTTP/1.1 204 No Content\r\n\r\n"}, false, "", {}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    auto& script = server.AddConnection().ReadRequest();
    for (const std::string& piece : c.pieces) script.Send(piece);
    if (c.closeAfter) script.Close();
    http::HttpClient client;
    Recorder recorder;
    client.SetTransferEvents(&recorder);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    client.Get(server.Url("/f"), out);
    EXPECT_EQ(out.data().toStdString(), c.body);
    EXPECT_EQ(recorder.Folded(), c.folded);
  }
}

TEST(TransferEvents, AFailedReplyRaisesNoneAndEachGetStartsFromZero) {
  ScriptedServer server;
  server.AddConnection()
      .ReadRequest()
      .Send(ScriptedServer::Reply("404 Not Found", "missing, with a body"))
      .Close();
  server.AddConnection()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nde")
      .Close();
  http::HttpClient client;
  Recorder recorder;
  client.SetTransferEvents(&recorder);
  EXPECT_THROW(client.Get(server.Url("/gone")), http::HttpError);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(client.Get(server.Url("/a")), "abc");
  EXPECT_EQ(client.Get(server.Url("/b")), "de");
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"begin 3", "work 3", "end", "begin 2", "work 2", "end"}));

  // Without a receiver the client reads as before.
  client.SetTransferEvents(nullptr);
  EXPECT_THROW(client.Get(server.Url("/none")), http::HttpError);
}

}  // namespace
