#include "platform/http/HttpClient.h"

#include <algorithm>
#include <cstdint>

#include "platform/http/Connection.h"
#include "platform/http/CookieStore.h"
#include "platform/http/ReplyReader.h"
#include "platform/http/Url.h"

namespace http {

struct HttpClient::Impl {
  rtl::Text proxyServer;
  int proxyPort = 0;
  Limits limits;
  CancelSignal cancel;
  Connection connection;
  rtl::Text connectedTo;  // "host:port" of the open connection
  std::unique_ptr<CookieStore> cookies;
  bool busy = false;
  bool disconnectPending = false;
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
  ITransferEvents* events = nullptr;

  // wholeReply: the reply is read into memory and must be complete in its time bound; otherwise
  // it goes to a file and must keep a minimum rate. Returns whether the body came whole.
  bool Request(const rtl::Text& address, IReplyHandler& body, bool wholeReply);
};

namespace {

// Keeps the cookies of every reply, hands the body on, up to its cap, and reports its transfers.
class Handler : public IReplyHandler {
 public:
  Handler(std::unique_ptr<CookieStore>& store, const Url& url, IReplyHandler& body, int64_t maxBody,
          ITransferEvents* events)
      : store_(store),
        url_(url),
        body_(body),
        left_(maxBody > 0 ? maxBody : INT64_MAX),
        events_(events) {}
  void Head(const ReplyHead& head) override {
    if (!store_) store_ = std::make_unique<CookieStore>();
    store_->Store(url_, head);
  }
  void Body(const char* data, size_t size) override {
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(left_))
      throw HttpError("Reply body too large");
    left_ -= static_cast<int64_t>(size);
    body_.Body(data, size);
    count_ += static_cast<int64_t>(size);
    if (events_) events_->Work(WorkMode::Read, count_);
  }
  void BeginTransfer(int64_t expected) override {
    body_.BeginTransfer(std::min(expected, left_));
    count_ = 0;
    if (events_) events_->WorkBegin(WorkMode::Read, expected);
  }
  void EndTransfer() override {
    if (events_) events_->WorkEnd(WorkMode::Read);
  }

 private:
  std::unique_ptr<CookieStore>& store_;
  const Url& url_;
  IReplyHandler& body_;
  int64_t left_;
  ITransferEvents* events_;
  int64_t count_ = 0;
};

class TextBody : public IReplyHandler {
 public:
  void Head(const ReplyHead&) override {}
  void Body(const char* data, size_t size) override { text.append(data, size); }
  // Room for a stated length at once (within the cap): a long body is then neither copied as it
  // grows nor laid out in fresh memory again and again. A length beyond any feed is only believed
  // as the bytes come.
  void BeginTransfer(int64_t expected) override {
    constexpr int64_t kMostReserved = int64_t{64} << 20;
    if (text.empty() && expected > 0 && expected <= kMostReserved)
      text.reserve(static_cast<size_t>(expected));
  }
  rtl::Text text;
};

class DeviceBody : public IReplyHandler {
 public:
  explicit DeviceBody(QIODevice& out) : out_(out) {}
  void Head(const ReplyHead&) override {}
  void Body(const char* data, size_t size) override {
    if (out_.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size))
      throw HttpError("Write error: " + out_.errorString().toStdString());
  }

 private:
  QIODevice& out_;
};

}  // namespace

bool HttpClient::Impl::Request(const rtl::Text& address, IReplyHandler& body, bool wholeReply) {
  // A pump handler may reach a client that is still waiting for its own reply; one connection
  // must never carry two exchanges, so the newcomer fails at once.
  if (busy) throw HttpError("The client is busy with another request");
  busy = true;
  struct Done {
    Impl& d;
    ~Done() {
      d.busy = false;
      if (d.disconnectPending) {
        d.disconnectPending = false;
        d.connection.Close();
      }
    }
  } done{*this};

  const Url url = ParseUrl(address);
  const bool viaProxy = !proxyServer.empty();
  const rtl::Text host = viaProxy ? proxyServer : url.host;
  const int port = viaProxy ? proxyPort : url.port;
  const rtl::Text cookieLine = cookies ? cookies->HeaderFor(url) : rtl::Text();
  const rtl::Text request = FormatRequest(url, viaProxy, cookieLine, rangeStart, rangeEnd);

  const rtl::Text key = host + ":" + std::to_string(port);
  if (connection.IsOpen() && (connectedTo != key || !connection.StillUsable())) connection.Close();
  bool reused = connection.IsOpen();
  for (;;) {
    try {
      if (!connection.IsOpen()) {
        connection.Open(host, port, limits);
        connectedTo = key;
      }
      connection.SetBounds(limits, wholeReply);
      connection.Send(request);
      Handler handler(cookies, url, body, limits.maxBodyBytes, events);
      const ReplyEnd end = ReadReply(connection, handler);
      if (!end.reusable) connection.Close();
      return end.bodyWhole;
    } catch (const HttpError&) {
      // A kept connection that the server closed just as the request went out has answered
      // nothing: the request is made once more on a new one.
      const bool retry = reused && connection.peerGone() && connection.received() == 0;
      connection.Close();
      if (!retry) throw;
      reused = false;
    } catch (...) {
      // After a failure nothing is known about the state of the connection.
      connection.Close();
      throw;
    }
  }
}

HttpClient::HttpClient() : d_(std::make_unique<Impl>()) { d_->connection.SetCancel(&d_->cancel); }
HttpClient::~HttpClient() = default;

rtl::Text HttpClient::Get(const rtl::Text& url) {
  TextBody body;
  d_->Request(url, body, /*wholeReply=*/true);
  return std::move(body.text);
}

bool HttpClient::Get(const rtl::Text& url, QIODevice& out) {
  DeviceBody body(out);
  return d_->Request(url, body, /*wholeReply=*/false);
}

void HttpClient::Disconnect() {
  if (d_->busy)
    d_->disconnectPending = true;
  else
    d_->connection.Close();
}

bool HttpClient::Busy() const { return d_->busy; }

void HttpClient::Cancel() { d_->cancel.Raise(); }

const rtl::Text& HttpClient::ProxyServer() const { return d_->proxyServer; }
void HttpClient::SetProxyServer(const rtl::Text& host) { d_->proxyServer = host; }
int HttpClient::ProxyPort() const { return d_->proxyPort; }
void HttpClient::SetProxyPort(int port) { d_->proxyPort = port; }

const Limits& HttpClient::limits() const { return d_->limits; }
void HttpClient::SetLimits(const Limits& limits) { d_->limits = limits; }
void HttpClient::SetMaxBodyBytes(int64_t bytes) { d_->limits.maxBodyBytes = bytes; }

int64_t HttpClient::RangeStart() const { return d_->rangeStart; }
void HttpClient::SetRangeStart(int64_t start) { d_->rangeStart = start; }
int64_t HttpClient::RangeEnd() const { return d_->rangeEnd; }
void HttpClient::SetRangeEnd(int64_t end) { d_->rangeEnd = end; }

void HttpClient::SetTransferEvents(ITransferEvents* events) { d_->events = events; }

}  // namespace http
