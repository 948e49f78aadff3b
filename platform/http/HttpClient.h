#pragma once

#include <QIODevice>
#include <memory>

#include "platform/http/HttpLimits.h"
#include "platform/http/TransferEvents.h"
#include "platform/rtl/Text.h"

namespace http {

// Hands pending GUI events to their handlers while a request blocks (the GUI side implements it
// with QCoreApplication::processEvents). Tests count its calls.
class IPump {
 public:
  virtual ~IPump() = default;
  virtual void Pump() = 0;
};

// While an AntiFreeze exists, blocking requests of every client on the thread that made it hand
// pending events to its pump during connection set-up and idle waits. Without one, nothing is
// pumped; requests on other threads never pump. A newer AntiFreeze hides an older one until it
// is gone.
class AntiFreeze {
 public:
  explicit AntiFreeze(IPump& pump);
  ~AntiFreeze();
  AntiFreeze(const AntiFreeze&) = delete;
  AntiFreeze& operator=(const AntiFreeze&) = delete;
  static IPump* Current();

 private:
  IPump& pump_;
  AntiFreeze* previous_;
};

// One HTTP/1.1 client: at most one open connection, its proxy settings and its cookie store.
//
// A client serves one request at a time. When a handler run by the pump starts a request on a
// client that is still busy with its own, that second request fails at once with HttpError and
// the first goes on untouched; a Disconnect made meanwhile closes the connection only once the
// running exchange is over.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One GET; the body byte for byte. Raises HttpError on every failure, HttpTimeout when the
  // reply's head or the whole reply is not in within its bound (limits()).
  rtl::Text Get(const rtl::Text& url);
  // One GET into the device from its current position. Nothing of a reply that fails by its
  // status is written; a connection lost inside a body may leave the part written so far. A
  // device that refuses a write fails the request as well, and so does a transfer that falls
  // below the minimum rate (HttpTimeout). A server that closes the connection before the body's
  // stated length or its last chunk came does not fail it: the part written stays, and the result
  // is false (true: the body came whole).
  bool Get(const rtl::Text& url, QIODevice& out);
  // Closes the current connection, if any.
  void Disconnect();
  // True while a request of this client is under way.
  bool Busy() const;
  // Ends the running request and every later one with HttpCancelled, at once. The one member
  // that another thread may call while this client's own thread waits in a request.
  void Cancel();

  const rtl::Text& ProxyServer() const;
  void SetProxyServer(const rtl::Text& host);
  int ProxyPort() const;
  void SetProxyPort(int port);

  const Limits& limits() const;
  void SetLimits(const Limits& limits);
  // The largest body the next replies may have (0: no cap), the other bounds as they are. Each
  // exchange sets the cap its reply calls for before it asks.
  void SetMaxBodyBytes(int64_t bytes);

  // The byte range asked for. Both 0 (the default) sends no "Range" header; otherwise the
  // request carries "Range: bytes=<start>-<end>", the end left out while it is 0.
  int64_t RangeStart() const;
  void SetRangeStart(int64_t start);
  int64_t RangeEnd() const;
  void SetRangeEnd(int64_t end);

  // Receives the progress of every body this client reads; null (the default) for none. The
  // events run inside Get, on its thread.
  void SetTransferEvents(ITransferEvents* events);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace http
