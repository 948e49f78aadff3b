#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A loopback peer for wire-level tests: it sends exactly the bytes a test gives it and records
// exactly the bytes it receives. Each accepted connection plays the next script in the order the
// scripts were added (connections beyond them are closed at once). A script that ends without
// Close keeps its connection open and goes on recording until the client closes it.
//
//   testsupport::ScriptedServer server;
//   server.AddConnection()
//       .ReadRequest()
//       .Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")
//       .Close();
//   client.Get(server.Url("/a"));
//   EXPECT_EQ(server.Request(0), "GET /a HTTP/1.1\r\n...\r\n\r\n");
//
// It can stand in for a proxy as well: point the client's proxy at 127.0.0.1:port().
//
// A server that gives every client the same answer needs one script only:
//   server.AnswerEveryConnection(ScriptedServer::Reply("200 OK", "3.1"));
class ScriptedServer {
 public:
  class Script {
   public:
    // Reads one request head, up to and including its empty line, and records it.
    Script& ReadRequest();
    Script& Send(std::string bytes);
    // Sends bytes stepBytes at a time, one step every stepMs, on a schedule kept from the first
    // step (a slow or steady stream: a download at a given rate).
    Script& SendPaced(std::string bytes, size_t stepBytes, int stepMs);
    // Waits until condition holds (polled in the server's thread; it must be thread-safe).
    Script& WaitUntil(std::function<bool()> condition);
    // Orderly close of the sending side; later steps still run (a WaitUntil can tell the test
    // that the close went out) and what the client sends is still recorded.
    Script& Close();
    // Abortive close: the client sees a reset.
    Script& Reset();
    // Sends nothing and keeps the connection open until the server stops.
    Script& StaySilent();
    // Sends what reply makes of the request head read last on this connection (called in the
    // server's thread; it must be thread-safe). A server that answers by address.
    Script& SendFor(std::function<std::string(const std::string& head)> reply);

   private:
    friend class ScriptedServer;
    struct Step {
      enum Kind { kRead, kSend, kWait, kClose, kReset, kSilent, kSendFor, kPaced } kind;
      std::string bytes;
      std::function<bool()> condition;
      std::function<std::string(const std::string&)> reply;
      size_t stepBytes = 0;
      int stepMs = 0;
    };
    std::vector<Step> steps_;
  };

  // Listens on 127.0.0.1 on a free port, or on the given one (for a program under test whose
  // address is fixed). Raises when the port cannot be bound.
  explicit ScriptedServer(int port = 0);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + target.
  std::string Url(const std::string& target) const;

  // Adds the script of the next connection. Safe to call while the server runs.
  Script& AddConnection();
  // The script of every connection beyond those added with AddConnection (without it, they are
  // closed at once). Set it before a client connects.
  Script& OtherConnections();
  // Every connection beyond those added reads one request head, gets reply and is closed.
  void AnswerEveryConnection(std::string reply);

  // A whole reply with the given status line tail ("200 OK"), extra header lines (each ending
  // with "\r\n") and body, with its Content-Length and "Connection: close".
  static std::string Reply(const std::string& status, const std::string& body,
                           const std::string& headers = "");

  // The request heads read so far, in the order they completed.
  std::vector<std::string> Requests() const;
  // The i-th request head; empty when there is none.
  std::string Request(size_t i) const;
  // Every byte received on the i-th accepted connection.
  std::string Received(size_t connection) const;
  size_t Accepted() const;

  // Closes everything and waits for the connection threads.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd, size_t index, Script script);
  bool ReadMore(int fd, size_t index, std::string& pending);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Script>> scripts_;
  std::unique_ptr<Script> others_;
  std::vector<std::string> requests_;
  std::vector<std::string> received_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A whole "200 OK" reply with that body (ScriptedServer::Reply).
inline std::string Ok(const std::string& body) { return ScriptedServer::Reply("200 OK", body); }

// A loopback socket that listens but never accepts, its backlog already full: a connection
// attempt to port() neither succeeds nor fails while the object lives. Holds a client in its
// connection set-up.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
