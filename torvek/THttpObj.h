#pragma once

#include "platform/http/HttpClient.h"
#include "torvek/UpdateInterfaces.h"

namespace torvek {

// The run's HTTP client: the platform client with the settings every client of the programs has,
// its proxy taken from the browser settings on request.
class THttpObj : public IHttpObj {
 public:
  void SetHttpProxy() override;
  rtl::Text Get(const rtl::Text& url) override;
  void Get(const rtl::Text& url, QIODevice& out, uint64_t expectedBytes) override;
  void Disconnect() override;
  void SetRangeStart(int64_t start) override;

  http::HttpClient& client() { return client_; }

 private:
  http::HttpClient client_;
};

// Starts programs as separate processes: the full path as the program, no arguments, no shell.
class TProcessStarter : public IProcessStarter {
 public:
  bool Start(const rtl::Text& path) override;
};

// The moment by which a file of expectedBytes must have arrived when it starts now: the time a
// reply's head may take, plus the size at the minimum rate of limits. Never before now.
http::Limits::Deadline TransferDeadline(const http::Limits& limits, uint64_t expectedBytes);

}  // namespace torvek
