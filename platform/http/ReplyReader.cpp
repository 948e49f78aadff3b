#include "platform/http/ReplyReader.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/http/HttpLimits.h"
#include "platform/rtl/Convert.h"

namespace http {

namespace {

// A whole head (interim replies included) larger than this fails: a server that never ends its
// header lines must not fill the memory. Chunk extensions and trailer lines are head-like lines
// inside a body and count against the same bound, so that neither can run on for ever.
constexpr size_t kMaxHeadBytes = 1 << 20;
// Of a failed reply's body, this much is kept for the error; the rest is read and dropped.
constexpr size_t kMaxErrorBodyKept = 64 * 1024;
// A failed reply's body is read no further than this.
constexpr size_t kMaxErrorBodyRead = 1 << 20;
constexpr size_t kBufferSize = 64 * 1024;

rtl::Text Lower(rtl::Text s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

rtl::Text Trim(const rtl::Text& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The second blank-separated word of the status line as an integer; -1 when missing or malformed.
int StatusOf(const rtl::Text& line) {
  const size_t first = line.find(' ');
  if (first == rtl::Text::npos) return -1;
  const size_t second = line.find(' ', first + 1);
  const size_t end = second == rtl::Text::npos ? line.size() : second;
  return rtl::StrToIntDef(line.substr(first + 1, end - first - 1), -1);
}

// Decimal digits only; -1 for anything else or a value beyond 63 bits.
int64_t ContentLengthOf(const rtl::Text& text) {
  const rtl::Text t = Trim(text);
  if (t.empty()) return -1;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    if (v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// What is left of the head bound after a line of that many bytes, its line end included.
void Spend(size_t& headLeft, size_t bytes) {
  if (bytes + 2 > headLeft) throw HttpError("Reply head too long");
  headLeft -= bytes + 2;
}

// The size of a chunk: hexadecimal digits, optionally followed by ";" and extensions. Whatever
// the line holds beside the digits is spent from the head bound.
uint64_t ChunkSizeOf(const rtl::Text& line, size_t& headLeft) {
  const rtl::Text t = Trim(line.substr(0, line.find(';')));
  if (line.size() > t.size()) Spend(headLeft, line.size() - t.size());
  if (t.empty()) throw HttpError("Malformed chunk size");
  uint64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      throw HttpError("Malformed chunk size");
    if (v >> 59) throw HttpError("Malformed chunk size");
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

// Buffered reading of lines and body bytes through one fixed buffer.
class Input {
 public:
  explicit Input(IReplySource& source) : source_(source), buf_(new char[kBufferSize]) {}

  bool closed() const { return closed_; }
  bool HasBuffered() const { return begin_ < end_; }
  void SetScratch(bool scratch) { scratch_ = scratch; }

  // One line without its line feed and the carriage return before it. False when the connection
  // closed before a whole line arrived.
  bool ReadLine(rtl::Text& line) {
    for (;;) {
      const void* lf =
          begin_ < end_ ? std::memchr(buf_.get() + begin_, '\n', end_ - begin_) : nullptr;
      if (lf) {
        const size_t at = static_cast<const char*>(lf) - buf_.get();
        size_t len = at - begin_;
        if (len > 0 && buf_[at - 1] == '\r') --len;
        if (len > kMaxReplyLine) throw HttpError("Reply line too long");
        line.assign(buf_.get() + begin_, len);
        begin_ = at + 1;
        return true;
      }
      if (end_ - begin_ > kMaxReplyLine + 1) throw HttpError("Reply line too long");
      if (!Fill()) return false;
    }
  }

  // Up to max bytes, from the buffer or the connection; 0 once the connection closed.
  size_t ReadSome(size_t max, const char*& data) {
    if (begin_ == end_ && !Fill()) return 0;
    const size_t n = std::min(max, end_ - begin_);
    data = buf_.get() + begin_;
    begin_ += n;
    return n;
  }

 private:
  bool Fill() {
    if (closed_) return false;
    if (begin_ > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const size_t n = source_.Receive(buf_.get() + end_, kBufferSize - end_, scratch_);
    if (n == 0) {
      closed_ = true;
      return false;
    }
    end_ += n;
    return true;
  }

  IReplySource& source_;
  std::unique_ptr<char[]> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool closed_ = false;
  bool scratch_ = false;
};

// Returns what is left of the head bound for the body's chunk extensions and trailer.
size_t ReadHead(Input& in, ReplyHead& head) {
  size_t total = 0;
  rtl::Text line;
  for (;;) {
    head = ReplyHead();
    if (!in.ReadLine(line)) throw HttpError("Connection closed gracefully");
    total += line.size() + 2;
    head.statusLine = line;
    head.status = StatusOf(line);
    for (;;) {
      if (!in.ReadLine(line)) throw HttpError("Connection closed gracefully");
      total += line.size() + 2;
      if (total > kMaxHeadBytes) throw HttpError("Reply head too long");
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == rtl::Text::npos) continue;
      head.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    if (head.status != 100) return kMaxHeadBytes - total;
  }
}

// Where the bytes of a body go, and how many it still takes.
class BodyOut {
 public:
  virtual ~BodyOut() = default;
  // False once no more bytes are wanted.
  virtual bool Put(const char* data, size_t size) = 0;
  // A piece of the body begins that is expected to hold that many bytes (0: unknown), and ends.
  virtual void Begin(int64_t /*expected*/) {}
  virtual void End() {}
};

// How a body ended: where its head said it would (the connection may carry another request), at
// the close when the head gave no length or in the trailer (the body is whole, the connection
// gone), or cut short: closed before its stated length or its last chunk came, or its reader
// wanted no more.
enum class BodyEnd { kAsStated, kAtClose, kCutShort };

// Reads a body as its head delimits it.
BodyEnd ReadBody(Input& in, const ReplyHead& head, size_t headLeft, BodyOut& out) {
  if (head.status == 204) return BodyEnd::kAsStated;
  const int64_t length =
      head.Has("Content-Length") ? ContentLengthOf(head.Value("Content-Length")) : -1;
  const bool chunked = Lower(head.Value("Transfer-Encoding")).find("chunked") != rtl::Text::npos;
  const char* data = nullptr;
  // One transfer of left bytes; false when it ended before them.
  const auto transfer = [&in, &out, &data](uint64_t left) {
    bool complete = true;
    out.Begin(static_cast<int64_t>(left));
    while (left > 0) {
      const size_t n =
          in.ReadSome(static_cast<size_t>(std::min<uint64_t>(left, kBufferSize)), data);
      if (n == 0 || !out.Put(data, n)) {
        complete = false;
        break;
      }
      left -= n;
    }
    out.End();
    return complete;
  };
  if (length >= 1)
    return transfer(static_cast<uint64_t>(length)) ? BodyEnd::kAsStated : BodyEnd::kCutShort;
  if (chunked) {
    rtl::Text line;
    for (;;) {
      if (!in.ReadLine(line)) return BodyEnd::kCutShort;
      const uint64_t left = ChunkSizeOf(line, headLeft);
      if (left == 0) break;
      if (!transfer(left) || !in.ReadLine(line)) return BodyEnd::kCutShort;
      if (!line.empty()) throw HttpError("Malformed chunk end");
    }
    for (;;) {  // trailer lines, up to the empty line; the body itself is whole by now
      if (!in.ReadLine(line)) return BodyEnd::kAtClose;
      if (line.empty()) return BodyEnd::kAsStated;
      Spend(headLeft, line.size());
    }
  }
  if (length == 0) return BodyEnd::kAsStated;
  out.Begin(0);
  for (;;) {  // no length given: up to the close
    const size_t n = in.ReadSome(kBufferSize, data);
    if (n == 0) break;
    if (!out.Put(data, n)) {
      out.End();
      return BodyEnd::kCutShort;
    }
  }
  out.End();
  return BodyEnd::kAtClose;
}

class HandlerOut : public BodyOut {
 public:
  explicit HandlerOut(IReplyHandler& h) : h_(h) {}
  bool Put(const char* data, size_t size) override {
    h_.Body(data, size);
    return true;
  }
  void Begin(int64_t expected) override { h_.BeginTransfer(expected); }
  void End() override { h_.EndTransfer(); }

 private:
  IReplyHandler& h_;
};

class ScratchOut : public BodyOut {
 public:
  bool Put(const char* data, size_t size) override {
    if (kept.size() < kMaxErrorBodyKept)
      kept.append(data, std::min(size, kMaxErrorBodyKept - kept.size()));
    read_ += size;
    return read_ < kMaxErrorBodyRead;
  }
  rtl::Text kept;

 private:
  size_t read_ = 0;
};

bool IsClose(const rtl::Text& value) { return Lower(Trim(value)) == "close"; }

}  // namespace

rtl::Text ReplyHead::Value(const rtl::Text& name) const {
  const rtl::Text want = Lower(name);
  for (const Header& h : headers)
    if (Lower(h.first) == want) return h.second;
  return {};
}

bool ReplyHead::Has(const rtl::Text& name) const {
  const rtl::Text want = Lower(name);
  for (const Header& h : headers)
    if (Lower(h.first) == want) return true;
  return false;
}

ReplyEnd ReadReply(IReplySource& source, IReplyHandler& handler) {
  Input in(source);
  ReplyHead head;
  const size_t headLeft = ReadHead(in, head);
  source.HeadComplete();
  handler.Head(head);

  const int status = head.status;
  const bool redirect = (status >= 300 && status <= 399 && status != 304) || head.Has("Location");
  if (redirect || status < 200 || status > 299) {
    ScratchOut scratch;
    in.SetScratch(true);
    try {
      ReadBody(in, head, headLeft, scratch);
    } catch (const HttpError&) {
      // A broken body of a failed reply changes nothing: the reply has failed already.
    }
    throw HttpError(head.statusLine.empty() ? "Malformed reply" : head.statusLine, status,
                    scratch.kept);
  }

  HandlerOut out(handler);
  const BodyEnd end = ReadBody(in, head, headLeft, out);
  ReplyEnd result;
  result.bodyWhole = end != BodyEnd::kCutShort;
  result.reusable = end == BodyEnd::kAsStated && !in.closed() && !in.HasBuffered() &&
                    !IsClose(head.Value("Connection")) && !IsClose(head.Value("Proxy-Connection"));
  return result;
}

}  // namespace http
