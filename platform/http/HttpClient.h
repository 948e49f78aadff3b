#pragma once

#include <QIODevice>
#include <memory>
#include <stdexcept>

#include "platform/rtl/Text.h"

namespace http {

// Every failure of a request: socket errors, refusals, failed look-ups, time-outs, a status that
// is not a success, a redirect, an address that cannot be requested.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& what, int status = -1)
      : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Hands pending GUI events to their handlers while a request blocks (the GUI side implements it
// with QCoreApplication::processEvents). Tests count its calls.
class IPump {
 public:
  virtual ~IPump() = default;
  virtual void Pump() = 0;
};

// While an AntiFreeze exists, blocking requests of every client hand pending events to its pump
// during connection set-up and idle waits. Without one, nothing is pumped.
class AntiFreeze {
 public:
  explicit AntiFreeze(IPump& pump);
  ~AntiFreeze();
  AntiFreeze(const AntiFreeze&) = delete;
  AntiFreeze& operator=(const AntiFreeze&) = delete;
  static IPump* Current();
};

// One HTTP/1.1 client: at most one open connection, its proxy settings and its cookie store.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One GET; the body byte for byte. Raises HttpError on every failure.
  rtl::Text Get(const rtl::Text& url);
  // One GET into the device from its current position; nothing of a failed reply is written.
  void Get(const rtl::Text& url, QIODevice& out);
  // Closes the current connection, if any.
  void Disconnect();

  const rtl::Text& ProxyServer() const;
  void SetProxyServer(const rtl::Text& host);
  int ProxyPort() const;
  void SetProxyPort(int port);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace http
