#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// What a failed request raises.
namespace http {

// Every failure of a request: socket errors, refusals, failed look-ups, time-outs, a status that
// is not a success, a redirect, an address that cannot be requested, a client that is busy, a
// reply beyond its bounds.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& what, int status = -1, std::string body = {})
      : std::runtime_error(what), status_(status), body_(std::move(body)) {}
  // The reply's status when a reply failed, otherwise -1.
  int status() const { return status_; }
  // The start of a failed reply's body.
  const std::string& body() const { return body_; }

 private:
  int status_;
  std::string body_;
};

// A request that ran out of time: no connection, no reply head, no data, or too little of it in
// time.
class HttpTimeout : public HttpError {
 public:
  using HttpError::HttpError;
};

// A request ended from another thread (HttpClient::Cancel).
class HttpCancelled : public HttpError {
 public:
  using HttpError::HttpError;
};

}  // namespace http
